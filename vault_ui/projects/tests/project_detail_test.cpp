// The project detail's stage resolutions when they come back late and out of order: each is
// cached under its own stage, only the selected stage's result reaches the screen, the previous
// stage stays shown meanwhile, and a failed resolution reads as no variables.
#include <gtest/gtest.h>

#include <QMap>

#include "app_core/platform/signal_wait.h"
#include "app_core/services/providers.h"
#include "design_system/controls/secure_field.h"
#include "vault_ui/projects/project_detail_section.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// Opens when the test says so.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// An in-memory vault whose resolutions wait for their stage's gate.
class ScriptedVault final : public VaultService {
public:
    QCoro::Task<std::optional<ResolvedStage>> resolveProjectStage(QString id,
                                                                  QString stage) override {
        ++calls[stage];
        (void)id;
        Gate* gate = gates[stage];
        platform::SignalWait wait(gate, &Gate::opened);
        co_await wait;
        if (failing.contains(stage))
            throw std::runtime_error("FfiError.internal(resolve failed)");
        ResolvedStage r;
        r.stage = stage;
        ResolvedVariable v;
        v.key = "KEY";
        v.value = stage + QStringLiteral("-value");
        r.variables << v;
        co_return r;
    }
    QMap<QString, Gate*> gates;
    QMap<QString, int> calls;
    QStringList failing;
};

VaultItem project(QStringList stages) {
    VaultItem item;
    item.id = "p1";
    item.kind = ItemKind::project;
    item.title = "App";
    item.version = 1;
    ProjectData d;
    for (const QString& s : stages)
        d.environments << ProjectEnvironment{s, std::nullopt, {}, false};
    item.project = d;
    return item;
}

QString shownValue(QWidget* root) {
    for (auto* f : root->findChildren<SecureField*>(QStringLiteral("projectVar:KEY")))
        if (f->isVisible())
            return f->args().value;
    return {};
}

}  // namespace

TEST(ProjectDetailSection, ResolutionsArriveInAnyOrder) {
    UiWindow w;
    auto vault = std::make_shared<ScriptedVault>();
    Gate dev, stg, prod;
    vault->gates = {{"development", &dev}, {"staging", &stg}, {"production", &prod}};
    vault->failing = {"production"};
    state::ProviderContainer ref({vaultServiceProvider.overrideWithValue(vault)});
    auto* s =
        new ProjectDetailSection(ref, project({"development", "staging", "production"}), w.get());
    s->resize(700, 900);
    s->show();
    settle();
    EXPECT_FALSE(s->loaded());
    EXPECT_NE(s->findChild<QWidget*>("projectStageLoading"), nullptr);
    emit dev.opened();
    settle();
    EXPECT_TRUE(s->loaded());
    EXPECT_EQ(vault->calls.value("development"), 1);
    EXPECT_EQ(shownValue(s), "development-value");

    // Two stages asked for; the first one picked answers last.
    s->selectStage("staging");
    s->selectStage("production");
    settle();
    EXPECT_EQ(shownValue(s), "development-value");  // the previous stage stays meanwhile
    emit prod.opened();
    settle();
    EXPECT_TRUE(s->loaded());
    EXPECT_NE(s->findChild<QWidget*>("projectDetailNoVariables"), nullptr);
    emit stg.opened();
    settle();
    // Staging's late answer is only cached.
    EXPECT_EQ(s->selectedStage(), "production");
    EXPECT_NE(s->findChild<QWidget*>("projectDetailNoVariables"), nullptr);
    s->selectStage("staging");
    settle();
    EXPECT_EQ(shownValue(s), "staging-value");
    // A failure is cached as nothing, too: no second call until the item changes.
    s->selectStage("production");
    EXPECT_EQ(vault->calls.value("production"), 1);
    EXPECT_EQ(vault->calls.value("staging"), 1);
    VaultItem next = project({"development", "staging", "production"});
    next.version = 2;
    s->setItem(next);
    EXPECT_EQ(vault->calls.value("production"), 2);
}

TEST(ProjectDetailSection, WithoutProjectDataThereIsNoStage) {
    UiWindow w;
    state::ProviderContainer ref;
    VaultItem bare = project({});
    bare.project.reset();
    auto* s = new ProjectDetailSection(ref, bare, w.get());
    s->show();
    settle();
    EXPECT_TRUE(s->loaded());
    EXPECT_EQ(s->selectedStage(), std::nullopt);
    EXPECT_NE(s->findChild<QWidget*>("projectDetailNoEnvironments"), nullptr);
    EXPECT_EQ(s->findChild<QWidget*>("projectDetailRepo"), nullptr);
}

#include "project_detail_test.moc"
