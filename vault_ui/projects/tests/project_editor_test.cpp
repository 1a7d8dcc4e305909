// The project editor view in a shown window: the environment chips and fields, the variables'
// grouping by the current environment, the variable menu, pasting .env text from the
// clipboard, and where it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "vault_ui/projects/project_editor.h"
#include "vault_ui/projects/stage_chip.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

VariableValue literalValue(std::optional<QString> stage, const QString& value) {
    return {std::move(stage), value, std::nullopt, std::nullopt};
}

ProjectData stages(QStringList names) {
    ProjectData d;
    for (const QString& n : names)
        d.environments << ProjectEnvironment{n, std::nullopt, {}, false};
    return d;
}

QString toast(const UiWindow& w) {
    ToastBody* body = ToastHost::of(w.get())->current();
    return body ? body->message() : QString();
}

QString headerTitle(const UiWindow& w) {
    auto* title = w.find<VeltoLabel>("projectVarsTitle");
    return title ? title->text() : QString();
}

QStringList chipLabels(const UiWindow& w) {
    QStringList out;
    for (auto* chip : w.get()->findChildren<StageChip*>())
        if (chip->isVisible() && chip->objectName().startsWith("projectEnvChip:"))
            out << chip->label() + (chip->isSelected() ? "*" : "");
    return out;
}

struct Editor {
    explicit Editor(const ProjectData& data, std::optional<QString> initial = std::nullopt,
                    QSize size = {720, 700})
        : w(AppLocale::en, VeltoTheme::light(), size), controller(data) {
        view = new ProjectEditor(&controller, std::move(initial), w.get());
        view->resize(size);
        view->show();
        settle();
    }
    UiWindow w;
    ProjectEditorController controller;
    ProjectEditor* view;
};

}  // namespace

TEST(ProjectEditorView, OpensOnTheInitialStage) {
    struct Case {
        QStringList envs;
        std::optional<QString> initial;
        int selected;
    };
    const Case cases[] = {
        {{"development", "Staging", "production"}, "staging", 1},
        {{"development", "  staging ", "production"}, "staging", 1},
        {{"development", "production"}, "staging", 0},
        {{"development", "production"}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Editor e(stages(c.envs), c.initial);
        EXPECT_EQ(e.view->selectedIndex(), c.selected) << c.envs.join(",").toStdString();
    }
    // Environments that arrive later through a reload still take the initial stage.
    Editor later(ProjectData{}, QStringLiteral("production"));
    later.controller.load(stages({"development", "staging", "production"}));
    settle();
    EXPECT_EQ(later.view->selectedIndex(), 2);
    EXPECT_EQ(chipLabels(later.w), QStringList({"development", "staging", "production*"}));
}

TEST(ProjectEditorView, WithoutEnvironmentsEverythingIsShared) {
    Editor e(ProjectData{});
    EXPECT_NE(e.w.find<QWidget>("projectNoEnvironments"), nullptr);
    EXPECT_EQ(headerTitle(e.w), "Variables · shared by all environments");
    EXPECT_NE(e.w.find<QWidget>("projectNoVariables"), nullptr);
    VarDraft* v = e.view->addVariableAtTop();
    settle();
    ASSERT_EQ(v->values.size(), 1u);
    EXPECT_FALSE(v->values[0]->stage.has_value());
    EXPECT_TRUE(e.view->groupTitles().isEmpty());
    // The new variable's name field has the keyboard.
    auto* name = e.w.find<VeltoInput>("projectVarName:0");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->editor()->hasFocus());
}

TEST(ProjectEditorView, ChipsFollowAddingRenamingAndDeleting) {
    Editor e(stages({"development", "staging"}));
    click(e.w.find<QWidget>("projectAddEnv"));
    EXPECT_EQ(chipLabels(e.w), QStringList({"development", "staging", "test*"}));
    // Typing a name updates the chip and the variables' title as it is typed.
    auto* name = e.w.find<VeltoInput>("projectEnvName");
    ASSERT_NE(name, nullptr);
    name->setText(QString());
    settle();
    EXPECT_EQ(chipLabels(e.w), QStringList({"development", "staging", "Environment 3*"}));
    EXPECT_EQ(headerTitle(e.w), "Variables · shared by all environments");
    name->setText("qa");
    settle();
    EXPECT_EQ(headerTitle(e.w), "Variables · qa");
    // Deleting the selected last environment selects the one before it.
    click(e.w.find<QWidget>("projectEnvDelete"));
    EXPECT_EQ(chipLabels(e.w), QStringList({"development", "staging*"}));
    // Deleting the first keeps position 0.
    e.view->selectEnvironment(0);
    settle();
    click(e.w.find<QWidget>("projectEnvDelete"));
    EXPECT_EQ(chipLabels(e.w), QStringList({"staging*"}));
}

TEST(ProjectEditorView, RowsGroupByTheCurrentEnvironmentAndTheMenuMovesValues) {
    ProjectData d = stages({"development", "production"});
    d.variables << ProjectVariable{"DB",
                                   true,
                                   std::nullopt,
                                   {literalValue("production", "prod-db"),
                                    literalValue(std::nullopt, "db")}}
                << ProjectVariable{"HOST", false, std::nullopt, {literalValue(std::nullopt, "h")}};
    Editor e(d);
    e.view->selectEnvironment(1);
    settle();
    EXPECT_EQ(e.view->groupTitles(),
              QStringList({"This environment", "Shared by all environments"}));
    VarDraft* db = e.view->shownOrder().value(0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->name->text(), "DB");
    EXPECT_EQ(e.view->varMenuValues(*db),
              QStringList({"secret", "desc", "share", "clear", "delete"}));
    // Clearing this environment's value leaves the shared one.
    e.view->runVarAction(db, "clear");
    settle();
    EXPECT_EQ(e.view->groupTitles(), QStringList({"Shared by all environments"}));
    EXPECT_EQ(e.view->varMenuValues(*db), QStringList({"secret", "desc", "own", "delete"}));
    // Making it specific again starts from a copy of the shared value.
    e.view->runVarAction(db, "own");
    settle();
    EXPECT_EQ(
        e.controller.snapshot().variables[0].values,
        QList<VariableValue>({literalValue(std::nullopt, "db"), literalValue("production", "db")}));
    // Sharing this environment's value replaces the earlier shared one.
    auto* value = e.w.find<VeltoInput>("projectVarValue:0");
    ASSERT_NE(value, nullptr);
    value->setText("only");
    e.view->runVarAction(db, "share");
    settle();
    EXPECT_EQ(e.controller.snapshot().variables[0].values,
              QList<VariableValue>({literalValue(std::nullopt, "only")}));
    e.view->runVarAction(db, "delete");
    settle();
    EXPECT_EQ(e.controller.snapshot().variables.size(), 1);
}

TEST(ProjectEditorView, NotSetOpensAValueForTheCurrentEnvironment) {
    ProjectData d = stages({"development", "staging"});
    d.variables << ProjectVariable{
        "ONLY_DEV", false, std::nullopt, {literalValue("development", "d")}};
    Editor e(d);
    e.view->selectEnvironment(1);
    settle();
    auto* notSet = e.w.find<QWidget>("projectVarNotSet:0");
    ASSERT_NE(notSet, nullptr);
    click(notSet);
    settle();
    auto* value = e.w.find<VeltoInput>("projectVarValue:0");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->editor()->hasFocus());
    QTest::keyClicks(value->editor(), "stg");
    EXPECT_EQ(
        e.controller.snapshot().variables[0].values,
        QList<VariableValue>({literalValue("development", "d"), literalValue("staging", "stg")}));
}

TEST(ProjectEditorView, SecretValuesShowAsBulletsUntilShown) {
    ProjectData d = stages({"development"});
    d.variables << ProjectVariable{"SECRET", true, std::nullopt, {literalValue(std::nullopt, "s3")}}
                << ProjectVariable{
                       "PUBLIC", false, std::nullopt, {literalValue(std::nullopt, "p")}};
    Editor e(d);
    const auto echo = [&](int i) {
        return e.w.find<VeltoInput>(QStringLiteral("projectVarValue:%1").arg(i).toLatin1())
            ->lineEdit()
            ->echoMode();
    };
    EXPECT_NE(echo(0), QLineEdit::Normal);
    EXPECT_EQ(echo(1), QLineEdit::Normal);
    click(e.w.find<QWidget>("projectShowValues"));
    EXPECT_EQ(echo(0), QLineEdit::Normal);
}

TEST(ProjectEditorView, PastingEnvTextFromTheClipboard) {
    struct Case {
        QString clipboard;
        QString toast;
        int variables;
    };
    const QString refused = "No KEY=value variables in the clipboard";
    const Case cases[] = {
        {"", refused, 2},
        {"ONLY=one", refused, 2},
        {"API_URL=https://a\nnot a variable line\nTOKEN=x", refused, 2},
        {"lower=case\nTOKEN=x", refused, 2},
        {"# comment\nexport API_URL=https://new\n\nTOKEN='t 0'\r\nNEW_ONE=\"n\\nv\" # tail\n",
         "3 variables recognized, placed in \"shared by all environments\"; switch environment "
         "above to scope them",
         3},
    };
    for (const Case& c : cases) {
        ProjectData d = stages({"development", "production"});
        d.variables
            << ProjectVariable{"API_URL", false, std::nullopt, {literalValue("production", "p")}}
            << ProjectVariable{"TOKEN", false, std::nullopt, {literalValue(std::nullopt, "o")}};
        Editor e(d);
        e.view->selectEnvironment(1);
        QApplication::clipboard()->setText(c.clipboard);
        click(e.w.find<QWidget>("projectPasteEnv"));
        EXPECT_EQ(toast(e.w), c.toast) << c.clipboard.toStdString();
        const ProjectData s = e.controller.snapshot();
        ASSERT_EQ(s.variables.size(), c.variables) << c.clipboard.toStdString();
        if (c.variables == 3) {
            EXPECT_EQ(s.variables[0].values,
                      QList<VariableValue>({literalValue("production", "p"),
                                            literalValue(std::nullopt, "https://new")}));
            EXPECT_EQ(s.variables[1].values,
                      QList<VariableValue>({literalValue(std::nullopt, "t 0")}));
            EXPECT_EQ(s.variables[2].key, "NEW_ONE");
            EXPECT_EQ(s.variables[2].values,
                      QList<VariableValue>({literalValue(std::nullopt, "n\nv")}));
        } else {
            EXPECT_EQ(s, e.controller.bound());
        }
    }
}

TEST(ProjectEditorView, NarrowWindowsStackTheFields) {
    Editor wide(stages({"development"}), std::nullopt, {700, 500});
    EXPECT_FALSE(wide.view->isNarrow());
    Editor narrow(stages({"development"}), std::nullopt, {380, 700});
    settle();
    EXPECT_TRUE(narrow.view->isNarrow());
    auto* name = narrow.w.find<QWidget>("projectEnvName");
    auto* url = narrow.w.find<QWidget>("projectEnvBaseUrl");
    ASSERT_TRUE(name && url);
    EXPECT_GT(url->mapTo(narrow.w.get(), QPoint()).y(), name->mapTo(narrow.w.get(), QPoint()).y());
}
