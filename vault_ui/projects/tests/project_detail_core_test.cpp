// The project detail over the real core: stages resolved with values taken from other items,
// the cache per item version, linked accounts (also a deleted one), the copies, and the stage
// handed to the editor.
#include <QApplication>
#include <QClipboard>

#include "design_system/controls/secure_field.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_input.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/projects/project_detail_section.h"
#include "vault_ui/projects/project_editor.h"
#include "vault_ui/projects/project_text.h"
#include "vault_ui/projects/stage_chip.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

VariableValue literal(std::optional<QString> stage, const QString& value) {
    return {std::move(stage), value, std::nullopt, std::nullopt};
}

class ProjectDetailCore : public SeededVaultTest {
protected:
    // "Shop": two stages; a shared and a per-stage value, one taken from Prod DB's password;
    // production links GitHub and an item that is deleted afterwards.
    QString makeShop() {
        const QString gone = wait(service()->createAndWait([] {
            VaultItem i;
            i.kind = ItemKind::secureNote;
            i.title = "Old runbook";
            return i;
        }()));
        VaultItem shop;
        shop.kind = ItemKind::project;
        shop.title = "Shop";
        ProjectData p;
        p.repo = "github.com/acme/shop";
        p.environments << ProjectEnvironment{"development", std::nullopt, {}, false}
                       << ProjectEnvironment{"production",
                                             "shop.example.com",
                                             {{idOf("GitHub"), "deploy"}, {gone, "runbook"}},
                                             false};
        p.variables
            << ProjectVariable{"APP_NAME", false, "shown name", {literal(std::nullopt, "shop app")}}
            << ProjectVariable{"DB_PASSWORD",
                               true,
                               std::nullopt,
                               {literal("development", "dev pw"),
                                {"production", QString(), idOf("Prod DB"), "password"}}}
            << ProjectVariable{"ONLY_DEV", false, std::nullopt, {literal("development", "d")}};
        shop.project = p;
        QString id = wait(service()->createAndWait(shop));
        wait(service()->refresh());
        service()->permanentlyDelete(gone);
        settle();
        return id;
    }

    ProjectDetailSection* open(UiWindow& w, const QString& id) {
        auto* s = new ProjectDetailSection(*ref, *wait(service()->fetchDetail(id)), w.get());
        s->resize(w.get()->width(), 1200);
        s->show();
        waitShown(s);
        return s;
    }
    void waitShown(ProjectDetailSection* s) {
        ASSERT_TRUE(fakes::runEventsUntil([&] { return s->loaded(); }, std::chrono::seconds(10)));
        settle();
    }
    static QStringList rowLabels(QWidget* root) {
        QStringList out;
        auto* vars = root->findChild<QWidget*>("projectDetailVariables");
        if (!vars)
            return out;
        for (auto* f : vars->findChildren<SecureField*>())
            if (f->isVisible())
                out << f->args().label;
        return out;
    }
    static SecureField* row(QWidget* root, const QString& key) {
        for (auto* f : root->findChildren<SecureField*>(QStringLiteral("projectVar:") + key))
            if (f->isVisible())
                return f;
        return nullptr;
    }
};

}  // namespace

TEST_F(ProjectDetailCore, AStageIsResolvedWithValuesFromOtherItemsAndItsAccounts) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    ProjectDetailSection* s = open(w, id);
    EXPECT_EQ(s->selectedStage(), "development");
    EXPECT_EQ(rowLabels(s), QStringList({"APP_NAME", "DB_PASSWORD", "ONLY_DEV"}));

    s->selectStage("production");
    waitShown(s);
    // ONLY_DEV has no value here and is not listed; the password comes from Prod DB.
    EXPECT_EQ(rowLabels(s), QStringList({"APP_NAME", "DB_PASSWORD"}));
    SecureField* pw = row(s, "DB_PASSWORD");
    ASSERT_NE(pw, nullptr);
    ASSERT_NE(row(s, "APP_NAME"), nullptr);
    EXPECT_EQ(pw->args().value, "db-password-123456");
    EXPECT_TRUE(pw->isHidden());
    EXPECT_EQ(row(s, "APP_NAME")->args().footnote, "shown name");
    s->toggleShowValues();
    settle();
    ASSERT_NE(row(s, "DB_PASSWORD"), nullptr);
    EXPECT_FALSE(row(s, "DB_PASSWORD")->isHidden());

    // The linked login fills its rows; the deleted item is a broken link without rows.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        auto* card = s->findChild<QWidget*>("projectLink:" + idOf("GitHub"));
        return card && card->findChildren<SecureField*>().size() >= 3;
    }));
    QStringList labels;
    for (auto* f :
         s->findChild<QWidget*>("projectLink:" + idOf("GitHub"))->findChildren<SecureField*>())
        labels << f->args().label + "=" + f->args().value;
    EXPECT_TRUE(labels.contains("Username=octocat")) << labels.join(",").toStdString();
    EXPECT_TRUE(labels.contains("Password=" + kLoginPassword));
    EXPECT_TRUE(labels.contains("Website=https://github.com/login"));
    EXPECT_EQ(s->findChildren<VeltoBadge*>("projectBrokenLink").size(), 1);

    // Only web addresses open: the base URL without a scheme opens as https.
    auto* open = s->findChild<QWidget*>("projectOpenBaseUrl");
    ASSERT_NE(open, nullptr);
    click(open);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl("https://shop.example.com"));
}

TEST_F(ProjectDetailCore, AResolvedStageIsKeptUntilTheItemChanges) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    ProjectDetailSection* s = open(w, id);
    s->selectStage("production");
    waitShown(s);
    ASSERT_NE(row(s, "DB_PASSWORD"), nullptr);
    EXPECT_EQ(row(s, "DB_PASSWORD")->args().value, "db-password-123456");

    // The referenced item changes behind the section: a stage already resolved is shown from
    // the cache, without asking the core again.
    VaultItem db = detail("Prod DB");
    db.password = "rotated-password-9";
    wait(service()->updateAndWait(db));
    s->selectStage("development");
    EXPECT_TRUE(s->loaded());
    s->selectStage("production");
    EXPECT_TRUE(s->loaded());
    settle();
    ASSERT_NE(row(s, "DB_PASSWORD"), nullptr);
    EXPECT_EQ(row(s, "DB_PASSWORD")->args().value, "db-password-123456");

    // A new version of the project resolves again, and a stage renamed away moves to the first.
    VaultItem shop = *wait(service()->fetchDetail(id));
    shop.project->environments[1].name = "prod";
    wait(service()->updateAndWait(shop));
    s->setItem(*wait(service()->fetchDetail(id)));
    waitShown(s);
    EXPECT_EQ(s->selectedStage(), "development");
    EXPECT_EQ(s->cachedStages(), QStringList({"development"}));
    s->selectStage("prod");
    waitShown(s);
    EXPECT_EQ(rowLabels(s), QStringList({"APP_NAME"}));  // its values stay under "production"
}

TEST_F(ProjectDetailCore, CopiesGoWhereEachBelongs) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    ProjectDetailSection* s = open(w, id);
    s->selectStage("production");
    waitShown(s);
    wait(s->copyDotenv());
    ASSERT_FALSE(clipboard->writes.empty());
    // The .env text is a secret: the concealed clipboard, cleared after the user's time.
    EXPECT_EQ(clipboard->writes.back().text,
              "APP_NAME=\"shop app\"\nDB_PASSWORD=db-password-123456");
    EXPECT_TRUE(clipboard->writes.back().concealed);

    // The command line is plain text.
    auto* run = s->findChild<QWidget*>("projectRunCommand");
    ASSERT_NE(run, nullptr);
    click(run);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "tessaro run --project Shop --stage production -- <命令>");
}

TEST_F(ProjectDetailCore, ThePickedStageOpensTheEditorOfThatItemOnly) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    ProjectDetailSection* s = open(w, id);
    for (auto* chip : s->findChildren<StageChip*>())
        if (chip->label() == "production" && chip->isVisible())
            click(chip);
    waitShown(s);
    EXPECT_EQ(projectEditorInitialStage(*ref, id), "production");
    EXPECT_EQ(projectEditorInitialStage(*ref, idOf("GitHub")), std::nullopt);
}

TEST_F(ProjectDetailCore, TheDetailPanelShowsTheSectionForProjectsOnly) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    auto* panel = new ItemDetailPanel(
        *ref, *wait(service()->fetchDetail(id)), false, [] {}, {}, w.get());
    panel->resize(w.get()->size());
    panel->show();
    settle();
    auto* section = panel->findChild<ProjectDetailSection*>();
    ASSERT_NE(section, nullptr);
    QPointer<ProjectDetailSection> kept(section);
    // A new state of the same item keeps the section (and what it resolved).
    VaultItem shop = *wait(service()->fetchDetail(id));
    shop.title = "Shop 2";
    panel->setItem(shop);
    settle();
    EXPECT_EQ(panel->findChild<ProjectDetailSection*>(), kept.data());
    panel->setItem(detail("GitHub"));
    settle();
    EXPECT_EQ(panel->findChild<ProjectDetailSection*>(), nullptr);
}

TEST_F(ProjectDetailCore, TheEditorTakesTypingOnlyOnceTheStoredProjectIsThere) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 1200});
    const QString id = makeShop();
    // The stage last looked at in this item's detail is where the editor opens.
    ref->set(projectViewStageProvider,
             std::optional<ProjectViewStage>(ProjectViewStage{id, "production"}));
    auto* page = new ItemEditPage(*ref, {.itemId = id}, w.get());
    page->resize(w.get()->size());
    page->show();
    auto* editor = page->findChild<ProjectEditor*>();
    ASSERT_NE(editor, nullptr);
    // Before the stored project arrives nothing can be typed, so nothing typed can replace it.
    EXPECT_FALSE(editor->isEnabled());
    ASSERT_TRUE(fakes::runEventsUntil([&] { return editor->isEnabled(); }));
    settle();
    EXPECT_EQ(editor->controller()->stageNames(), QStringList({"development", "production"}));
    EXPECT_EQ(editor->currentStage(), "production");
    EXPECT_FALSE(editor->controller()->dirty());

    // A stage's own value typed, then saved: the reference and the links stay as they were.
    VarDraft* app = nullptr;
    for (const auto& v : editor->controller()->variables())
        if (v->name->text() == "APP_NAME")
            app = v.get();
    ASSERT_NE(app, nullptr);
    editor->runVarAction(app, "own");
    settle();
    for (auto* input : editor->findChildren<VeltoInput*>())
        if (input->isVisible() && input->text() == "shop app" &&
            input->objectName().startsWith("projectVarValue"))
            input->setText("shop (prod)");
    ASSERT_TRUE(wait(page->save()));
    const auto stored = wait(service()->fetchDetail(id));
    ASSERT_TRUE(stored && stored->project);
    const ProjectVariable& saved = stored->project->variables[0];
    EXPECT_EQ(saved.values, QList<VariableValue>({literal(std::nullopt, "shop app"),
                                                  literal("production", "shop (prod)")}));
    // Still the reference (a reference's literal, empty or absent, means nothing).
    const VariableValue& kept = stored->project->variables[1].values[1];
    EXPECT_EQ(kept.stage, "production");
    EXPECT_EQ(kept.refItemId, idOf("Prod DB"));
    EXPECT_EQ(kept.refField, "password");
    EXPECT_FALSE(kept.value.value_or(QString()).size());
    EXPECT_EQ(stored->project->environments[1].links.size(), 2);
}
