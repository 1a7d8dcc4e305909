// The project editor's drafts: what snapshot writes, when the controller reads as changed,
// reloads, preset stages and the merge of pasted .env entries.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "design_system/controls/velto_input.h"
#include "vault_ui/projects/project_editor_controller.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

ProjectEnvironment env(const QString& name) {
    return {name, std::nullopt, {}, false};
}

// Without a stage the value is the shared one, used by stages that have none of their own.
VariableValue literal(std::optional<QString> stage, const QString& value) {
    return {std::move(stage), value, std::nullopt, std::nullopt};
}

// The literal part is an empty string rather than absent, and the comparisons below expect it back
// in that form.
VariableValue reference(std::optional<QString> stage, const QString& item, const QString& field) {
    return {std::move(stage), QString(), item, field};
}

// Already in the form the controller writes, so tests can start from it as unchanged and alter one
// thing at a time.
ProjectData threeStages() {
    ProjectData d;
    for (const char* s : {"development", "staging", "production"})
        d.environments << env(QString::fromLatin1(s));
    return d;
}

// Compares the name field exactly as it stands, without trimming. The draft stays owned by the
// controller; null when no name matches.
VarDraft* var(ProjectEditorController& c, const QString& key) {
    for (const auto& v : c.variables())
        if (v->name->text() == key)
            return v.get();
    return nullptr;
}

}  // namespace

// Of the presets only "test" is missing here, so the first added environment takes that name and
// the next two start nameless. That makes six drafts, of which four are written.
TEST(ProjectEditorController, DefaultStagesAreCleanAndPresetsFillTheGaps) {
    ProjectEditorController c(threeStages());
    EXPECT_FALSE(c.dirty());
    c.addEnvironment();
    EXPECT_EQ(c.stageNames(), QStringList({"development", "staging", "production", "test"}));
    c.addEnvironment();
    c.addEnvironment();
    ASSERT_EQ(c.environments().size(), 6u);
    EXPECT_EQ(c.environments()[4]->name->text(), QString());
    EXPECT_EQ(c.environments()[5]->name->text(), QString());
    // Nameless environments are left out of what is written.
    EXPECT_EQ(c.snapshot().environments.size(), 4);
}

TEST(ProjectEditorController, PresetsCompareInLowerCaseAndIgnoreBlankNames) {
    ProjectData d;
    d.environments << env("Development") << env("   ");
    ProjectEditorController c(d);
    // Staging and production are missing too, yet "test" is offered first. "Development" counts as
    // present in spite of its capital, so it is not offered again.
    EXPECT_EQ(c.nextPresetStage(), "test");
    // The blank environment still has a draft, but neither the stage names nor the snapshot
    // include it.
    EXPECT_EQ(c.stageNames(), QStringList({"Development"}));
    EXPECT_EQ(c.snapshot().environments.size(), 1);
}

TEST(ProjectEditorController, SnapshotTrimsNamesKeepsValuesAsTypedAndDropsBlankVariables) {
    ProjectData d = threeStages();
    // A key of spaces only is empty once trimmed, and the whole variable goes, its value "lost"
    // included. The two spaces in PAD are a value and must survive, because trimming applies to
    // names and not to values.
    d.variables << ProjectVariable{"   ", true, std::nullopt, {literal(std::nullopt, "lost")}}
                << ProjectVariable{"PAD", false, std::nullopt, {literal("staging", "  ")}};
    d.environments[0].links << ProjectLink{"item-1", QString()};
    ProjectEditorController c(d);
    const ProjectData s = c.snapshot();
    ASSERT_EQ(s.variables.size(), 1);
    EXPECT_EQ(s.variables[0].key, "PAD");
    EXPECT_EQ(s.variables[0].values[0].value, "  ");
    ASSERT_EQ(s.environments[0].links.size(), 1);
    EXPECT_EQ(s.environments[0].links[0], (ProjectLink{"item-1", QString()}));
}

// A controller can be dirty straight after construction, without any edit: it is so whenever
// writing the drafts would give something other than the stored data.
TEST(ProjectEditorController, StoredDataOutOfNormalFormReadsAsChanged) {
    struct Case {
        const char* what;
        std::function<void(ProjectData&)> make;
    };
    // Each case changes one property of a clean project, so the text in `what` names the rule that
    // failed.
    const Case cases[] = {
        {"protected environment", [](ProjectData& d) { d.environments[0].isProtected = true; }},
        {"name with spaces", [](ProjectData& d) { d.environments[1].name = " staging "; }},
        {"empty base URL", [](ProjectData& d) { d.environments[0].baseUrl = QString(); }},
        {"description with spaces",
         [](ProjectData& d) {
             d.variables << ProjectVariable{"K", true, " note ", {literal(std::nullopt, "v")}};
         }},
        {"empty literal",
         [](ProjectData& d) {
             d.variables << ProjectVariable{"K", true, std::nullopt, {literal(std::nullopt, "")}};
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one alteration does not carry over into the next.
        ProjectData d = threeStages();
        c.make(d);
        ProjectEditorController controller(d);
        EXPECT_TRUE(controller.dirty()) << c.what;
        // Saving writes the normal form, which is then clean.
        ProjectEditorController again(controller.snapshot());
        // Rules out a project that stays changed however often it is saved. For the protected
        // environment it also means that the snapshot does not carry the flag over.
        EXPECT_FALSE(again.dirty()) << c.what;
    }
}

TEST(ProjectEditorController, LoadBindsOnlyWhileNothingChanged) {
    // Starts empty and untouched, the state in which a load is accepted; the spy then counts one
    // signal for that load.
    ProjectEditorController c(ProjectData{});
    QSignalSpy changed(&c, &ProjectEditorController::changed);
    c.load(threeStages());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.stageNames().size(), 3);
    EXPECT_FALSE(c.dirty());

    // An edit makes the drafts differ from what was loaded, and from here on a load must not
    // replace them.
    c.environments()[0]->baseUrl->setText("https://dev.example.com");
    ProjectData other = threeStages();
    other.repo = "elsewhere";
    c.load(other);
    // Still 1: neither setting the field's text nor the refused load emitted the signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.repo()->text(), QString());
    EXPECT_EQ(c.environments()[0]->baseUrl->text(), "https://dev.example.com");
    // The refused load leaves the baseline alone as well. Were it moved to `other`, the drafts
    // would be compared with data they were never filled from.
    EXPECT_EQ(c.bound(), threeStages());
}

TEST(ProjectEditorController, AReferenceStaysUntilSomethingIsTyped) {
    ProjectData d = threeStages();
    const VariableValue ref = reference("production", "db-item", "password");
    d.variables << ProjectVariable{"DB_PASSWORD", true, std::nullopt, {ref}};
    ProjectEditorController c(d);
    VarDraft* v = var(c, "DB_PASSWORD");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->values.size(), 1u);
    // A reference has no literal to show, so its field is empty. That emptiness must not be read
    // as an empty value, or the reference would be lost on the next save.
    EXPECT_EQ(v->values[0]->value->text(), QString());
    EXPECT_FALSE(c.dirty());
    EXPECT_EQ(c.snapshot().variables[0].values[0], ref);
    v->values[0]->stage = "staging";  // a reference keeps its own stage when written
    EXPECT_EQ(c.snapshot().variables[0].values[0], ref);
    // Typing turns the slot into a literal, and only now does the draft's changed stage count: the
    // value is written for staging, and the item and field are gone.
    v->values[0]->value->setText("typed");
    EXPECT_EQ(c.snapshot().variables[0].values[0], literal("staging", "typed"));
}

TEST(ProjectEditorController, AddVariableAtTopIsSecretWithOneEmptySlot) {
    ProjectData d = threeStages();
    d.variables << ProjectVariable{"OLD", false, std::nullopt, {literal(std::nullopt, "x")}};
    ProjectEditorController c(d);
    QSignalSpy changed(&c, &ProjectEditorController::changed);
    // No stage is passed, so the one slot it gets belongs to the shared scope.
    VarDraft* made = c.addVariableAtTop(std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    // The returned pointer is the draft in the controller's own list, not a copy, so edits through
    // it reach the snapshot.
    EXPECT_EQ(c.variables().front().get(), made);
    EXPECT_TRUE(made->secret);
    ASSERT_EQ(made->values.size(), 1u);
    EXPECT_FALSE(made->values[0]->stage.has_value());
    // Until it has a name it is not written.
    EXPECT_EQ(c.snapshot().variables.size(), 1);
}

TEST(ProjectEditorController, PastedEntriesMergeByExactNameAndStage) {
    ProjectData d = threeStages();
    // The stored name has spaces around it, so the pasted "API_URL" finds it only if the name is
    // trimmed before comparing.
    d.variables << ProjectVariable{" API_URL ", false, "kept", {literal(std::nullopt, "old")}}
                << ProjectVariable{"TOKEN", false, std::nullopt, {literal("staging", "")}}
                << ProjectVariable{
                       "REF", false, std::nullopt, {reference("staging", "i", "password")}};
    ProjectEditorController c(d);
    QSignalSpy changed(&c, &ProjectEditorController::changed);
    // No stage is given, so all four entries aim at the shared scope. The result counts merged and
    // new entries alike, 3 + 1 = 4, while the whole batch emits the signal once.
    const int n = c.addVariablesFromEnv({{"API_URL", "new", false},
                                         {"TOKEN", "t0k", true},
                                         {"REF", "lit", false},
                                         {"api_url", "other case", true}});
    EXPECT_EQ(n, 4);
    EXPECT_EQ(changed.count(), 1);
    const ProjectData s = c.snapshot();
    // Three stored variables plus "api_url"; a merge that ignored letter case would leave three.
    ASSERT_EQ(s.variables.size(), 4);
    // Same trimmed name: its shared slot is overwritten; flag and description stay.
    EXPECT_EQ(s.variables[0].key, "API_URL");
    EXPECT_FALSE(s.variables[0].secret);
    EXPECT_EQ(s.variables[0].description, "kept");
    EXPECT_EQ(s.variables[0].values, QList<VariableValue>({literal(std::nullopt, "new")}));
    // An empty slot of another stage moves to the shared scope.
    EXPECT_FALSE(s.variables[1].secret);
    EXPECT_EQ(s.variables[1].values, QList<VariableValue>({literal(std::nullopt, "t0k")}));
    // A reference is never reused for another scope: a slot is appended.
    EXPECT_EQ(s.variables[2].values, QList<VariableValue>({reference("staging", "i", "password"),
                                                           literal(std::nullopt, "lit")}));
    // Another letter case is another variable, at the end, secret as the entry says.
    EXPECT_EQ(s.variables[3].key, "api_url");
    EXPECT_TRUE(s.variables[3].secret);
}

TEST(ProjectEditorController, PastedEntriesIntoAStageMatchItInLowerCase) {
    ProjectData d = threeStages();
    d.variables << ProjectVariable{
        "K", true, std::nullopt, {literal("Staging", "a"), literal(std::nullopt, "s")}};
    ProjectEditorController c(d);
    // "staging" finds the slot stored as "Staging" and overwrites it. The slot keeps its stored
    // spelling, no second one is added, and the shared "s" is untouched.
    EXPECT_EQ(c.addVariablesFromEnv({{"K", "b", false}}, QStringLiteral("staging")), 1);
    EXPECT_EQ(c.snapshot().variables[0].values,
              QList<VariableValue>({literal("Staging", "b"), literal(std::nullopt, "s")}));
}

TEST(ProjectEditorController, RenamingAndRemovingEnvironmentsKeepTheirValues) {
    ProjectData d = threeStages();
    d.variables << ProjectVariable{
        "K", true, std::nullopt, {literal("staging", "st"), literal("production", "pr")}};
    ProjectEditorController c(d);
    // Values are tied to a stage by name, and a rename does not rewrite them: "st" stays under
    // "staging" although no environment has that name any more.
    c.environments()[1]->name->setText("stage2");
    // Removing production drops the environment only; "pr" remains among the variable's values and
    // is written again.
    c.removeEnvironment(c.environments()[2].get());
    const ProjectData s = c.snapshot();
    EXPECT_EQ(s.environments.size(), 2);
    EXPECT_EQ(s.variables[0].values, d.variables[0].values);
}

TEST(ProjectEditorController, ShownValueIsTheStagesOwnElseTheSharedOne) {
    ProjectData d = threeStages();
    d.variables << ProjectVariable{"A",
                                   true,
                                   std::nullopt,
                                   {literal(std::nullopt, "shared"), literal("STAGING", "own")}}
                << ProjectVariable{"B", true, std::nullopt, {literal("production", "p")}};
    ProjectEditorController c(d);
    const VarDraft& a = *c.variables()[0];
    const VarDraft& b = *c.variables()[1];
    // The stage's own value wins over the shared one, although the shared one is first in the
    // list, and "STAGING" matches in spite of its case.
    EXPECT_EQ(shownValueFor(a, QStringLiteral("staging")).slot->value->text(), "own");
    EXPECT_FALSE(shownValueFor(a, QStringLiteral("staging")).shared);
    EXPECT_EQ(shownValueFor(a, QStringLiteral("development")).slot->value->text(), "shared");
    EXPECT_TRUE(shownValueFor(a, QStringLiteral("development")).shared);
    // With no stage asked for, the shared value is the scope's own and not a fallback, so the flag
    // is false.
    EXPECT_FALSE(shownValueFor(a, std::nullopt).shared);
    // B has neither a staging nor a shared value, so the slot is null and has to be tested before
    // use.
    EXPECT_EQ(shownValueFor(b, QStringLiteral("staging")).slot, nullptr);
}
