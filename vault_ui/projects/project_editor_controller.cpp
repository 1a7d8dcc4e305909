/*
 * Turns a project's stored data into editable drafts and back again. _bind keeps a copy of the
 * data and builds the drafts, whose texts are children of the controller; snapshot() reads those
 * texts, and dirty() compares the result with the copy. Drafts sit in vectors of unique_ptr, so a
 * pointer handed to the view survives other drafts coming and going, but neither its own removal
 * nor a reload. The controller's methods that change the lists emit changed() only once the lists
 * are complete, so a listener can read the new state at once.
 */
#include "vault_ui/projects/project_editor_controller.h"

#include <algorithm>

#include "design_system/controls/velto_input.h"

namespace tessaro::ui {

namespace {

// Texts live as children of the controller; a draft that goes releases them with deleteLater,
// since an input of the view may still be bound to them until it is rebuilt.
VeltoTextController* text(QObject* owner, const QString& value) {
    return new VeltoTextController(value, owner);
}

void dispose(VeltoTextController* t) {
    if (t)
        t->deleteLater();
}

// Releases the texts only. The draft is freed by the unique_ptr that holds it, so this must run
// before that entry is erased.
void dispose(const EnvDraft& e) {
    dispose(e.name);
    dispose(e.baseUrl);
    for (const LinkDraft& l : e.links)
        dispose(l.label);
}

// nameFocus needs nothing here: it is a shared_ptr and goes with its last holder.
void dispose(const VarDraft& v) {
    dispose(v.name);
    dispose(v.description);
    for (const auto& s : v.values)
        dispose(s->value);
}

// Makes a blank optional field the same as an absent one: "  " gives none, " a " gives "a".
std::optional<QString> trimmedOrNone(const QString& s) {
    const QString t = s.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Comparison key for a slot's stage. "Test" and "test" give the same key, and no stage gives the
// empty key, so a shared paste finds the shared slot.
QString lowerStage(const std::optional<QString>& stage) {
    return stage.value_or(QString()).toLower();
}

}  // namespace

LinkDraft LinkDraft::from(const ProjectLink& link, QObject* owner) {
    return {link.itemId, text(owner, link.label)};
}

std::unique_ptr<EnvDraft> EnvDraft::from(const ProjectEnvironment& env, QObject* owner) {
    auto d = std::make_unique<EnvDraft>();
    d->name = text(owner, env.name);
    d->baseUrl = text(owner, env.baseUrl.value_or(QString()));
    for (const ProjectLink& l : env.links)
        d->links.push_back(LinkDraft::from(l, owner));
    return d;
}

std::unique_ptr<ValDraft> ValDraft::from(const VariableValue& v, QObject* owner) {
    auto d = std::make_unique<ValDraft>();
    d->stage = v.stage;
    // A reference starts with an empty text because snapshot() lets any text win over
    // storedReference; filling something in here would turn the reference into a literal.
    if (v.isReference()) {
        d->value = text(owner, QString());
        d->storedReference = v;
    } else {
        d->value = text(owner, v.value.value_or(QString()));
    }
    return d;
}

VarDraft::VarDraft(QObject* owner, bool secret_)
    : name(text(owner, {})),
      nameFocus(std::make_shared<platform::FocusHandle>(QStringLiteral("project variable name"))),
      description(text(owner, {})),
      secret(secret_) {}

std::unique_ptr<VarDraft> VarDraft::from(const ProjectVariable& v, QObject* owner) {
    auto d = std::make_unique<VarDraft>(owner, v.secret);
    d->name->setText(v.key);
    d->description->setText(v.description.value_or(QString()));
    for (const VariableValue& value : v.values)
        d->values.push_back(ValDraft::from(value, owner));
    return d;
}

// The returned pointer stays valid while further slots are added, since the vector moves only the
// unique_ptrs.
ValDraft* VarDraft::addSlot(std::optional<QString> stage, const QString& value) {
    auto slot = std::make_unique<ValDraft>();
    slot->stage = std::move(stage);
    // A slot added later belongs to the same owner as the variable's own texts.
    slot->value = new VeltoTextController(value, name->parent());
    values.push_back(std::move(slot));
    return values.back().get();
}

// Ignores a slot that is not in this variable. A draft has no signal, so the caller has to refresh
// whatever shows the slot.
void VarDraft::removeSlot(ValDraft* slot) {
    auto it = std::find_if(values.begin(), values.end(),
                           [slot](const auto& s) { return s.get() == slot; });
    if (it == values.end())
        return;
    dispose((*it)->value);
    values.erase(it);
}

ProjectEditorController::ProjectEditorController(const ProjectData& data, QObject* parent)
    : QObject(parent), _repo(text(this, {})) {
    _bind(data);
}

ProjectEditorController::~ProjectEditorController() = default;

// The texts are disposed before the vectors are cleared, since the drafts hold the pointers to
// them; otherwise they would linger as children until the controller dies.
void ProjectEditorController::_disposeDrafts() {
    for (const auto& e : _envs)
        dispose(*e);
    for (const auto& v : _vars)
        dispose(*v);
    _envs.clear();
    _vars.clear();
}

// Emits nothing itself: the constructor has no listener yet, and load() signals afterwards. The
// repository text is kept and only refilled, so an input bound to it stays bound, while
// environment and variable drafts are replaced and earlier pointers to them become invalid.
void ProjectEditorController::_bind(const ProjectData& data) {
    _bound = data;
    _repo->setText(data.repo.value_or(QString()));
    _disposeDrafts();
    for (const ProjectEnvironment& e : data.environments)
        _envs.push_back(EnvDraft::from(e, this));
    for (const ProjectVariable& v : data.variables)
        _vars.push_back(VarDraft::from(v, this));
}

ProjectData ProjectEditorController::snapshot() const {
    ProjectData out;
    out.repo = trimmedOrNone(_repo->text());
    for (const auto& e : _envs) {
        const QString name = e->name->text().trimmed();
        if (name.isEmpty())
            continue;
        ProjectEnvironment env;
        env.name = name;
        env.baseUrl = trimmedOrNone(e->baseUrl->text());
        for (const LinkDraft& l : e->links)
            env.links.push_back({l.itemId, l.label->text().trimmed()});
        env.isProtected = false;
        out.environments.push_back(std::move(env));
    }
    for (const auto& v : _vars) {
        const QString key = v->name->text().trimmed();
        if (key.isEmpty())
            continue;
        ProjectVariable var;
        var.key = key;
        var.secret = v->secret;
        var.description = trimmedOrNone(v->description->text());
        // Typed text wins, then the stored reference, and a slot with neither is left out. For a
        // reference slot, typing "a" saves the literal "a", and clearing the input brings the
        // reference back. The test is on the untrimmed text, so a single space counts as a value.
        for (const auto& s : v->values) {
            if (!s->value->text().isEmpty())
                var.values.push_back({s->stage, s->value->text(), std::nullopt, std::nullopt});
            else if (s->storedReference)
                var.values.push_back(*s->storedReference);
        }
        out.variables.push_back(std::move(var));
    }
    return out;
}

// Compares content, not keystrokes: an edit typed and then undone no longer counts, nor does a new
// variable that has no name yet. The order of entries does count.
bool ProjectEditorController::dirty() const {
    return snapshot() != _bound;
}

void ProjectEditorController::load(const ProjectData& data) {
    if (dirty())
        return;
    _bind(data);
    emit changed();
}

QStringList ProjectEditorController::stageNames() const {
    QStringList out;
    for (const auto& e : _envs) {
        const QString n = e->name->text().trimmed();
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

// With "Development" and "Test" present the answer is "staging".
QString ProjectEditorController::nextPresetStage() const {
    QStringList taken;
    for (const QString& n : stageNames())
        taken << n.toLower();
    for (const char* preset : {"development", "test", "staging", "production"}) {
        if (!taken.contains(QLatin1String(preset)))
            return QString::fromLatin1(preset);
    }
    return {};
}

void ProjectEditorController::addEnvironment() {
    auto env = std::make_unique<EnvDraft>();
    // Once the presets are used up this name is empty, and snapshot() skips the environment until
    // the user names it.
    env->name = text(this, nextPresetStage());
    env->baseUrl = text(this, {});
    _envs.push_back(std::move(env));
    emit changed();
}

// Matched by address; an unknown pointer changes nothing and emits nothing. Afterwards `env`
// dangles, while its texts live on until the event loop deletes them.
void ProjectEditorController::removeEnvironment(EnvDraft* env) {
    auto it =
        std::find_if(_envs.begin(), _envs.end(), [env](const auto& e) { return e.get() == env; });
    if (it == _envs.end())
        return;
    dispose(**it);
    _envs.erase(it);
    emit changed();
}

VarDraft* ProjectEditorController::addVariableAtTop(std::optional<QString> stage) {
    auto v = std::make_unique<VarDraft>(this, true);
    v->addSlot(std::move(stage));
    // Taken before the move; the draft stays at the same address inside the vector.
    VarDraft* made = v.get();
    _vars.insert(_vars.begin(), std::move(v));
    emit changed();
    return made;
}

void ProjectEditorController::removeVariable(VarDraft* v) {
    auto it = std::find_if(_vars.begin(), _vars.end(), [v](const auto& d) { return d.get() == v; });
    if (it == _vars.end())
        return;
    dispose(**it);
    _vars.erase(it);
    emit changed();
}

int ProjectEditorController::addVariablesFromEnv(const QList<SmartPasteEnvVar>& vars,
                                                 std::optional<QString> stage) {
    const QString target = lowerStage(stage);
    // Keys match exactly, including case. Each entry sees the effect of the ones before it, so
    // when a key occurs twice in the paste, the later value ends up in the slot.
    for (const SmartPasteEnvVar& entry : vars) {
        auto found = std::find_if(_vars.begin(), _vars.end(), [&](const auto& v) {
            return v->name->text().trimmed() == entry.key;
        });
        VarDraft* v = nullptr;
        if (found == _vars.end()) {
            // Only a new variable takes its secret flag from the entry; an existing one keeps its
            // own.
            auto made = std::make_unique<VarDraft>(this, entry.concealed);
            made->name->setText(entry.key);
            v = made.get();
            _vars.push_back(std::move(made));
        } else {
            v = found->get();
        }
        auto sameStage = std::find_if(v->values.begin(), v->values.end(), [&](const auto& s) {
            return lowerStage(s->stage) == target;
        });
        if (sameStage != v->values.end()) {
            (*sameStage)->value->setText(entry.value);
            continue;
        }
        // Without a slot for the stage, an empty one that holds no reference is refiled under it,
        // such as the blank slot of a freshly added variable. A filled shared value stays: pasting
        // KEY=b into "test" beside a shared "a" adds a second slot.
        auto free = std::find_if(v->values.begin(), v->values.end(), [](const auto& s) {
            return s->value->text().isEmpty() && !s->storedReference;
        });
        if (free != v->values.end()) {
            (*free)->stage = stage;
            (*free)->value->setText(entry.value);
        } else {
            v->addSlot(stage, entry.value);
        }
    }
    // One signal for the whole paste, so listeners rebuild once and not per entry.
    emit changed();
    return int(vars.size());
}

// The stage's own slot goes before the shared one. With "a" for "test" and a shared "b", "Test"
// shows "a", "production" shows "b" marked as shared, and no stage shows "b" unmarked.
ShownValue shownValueFor(const VarDraft& v, const std::optional<QString>& stage) {
    if (stage) {
        const QString want = stage->toLower();
        for (const auto& s : v.values) {
            if (s->stage && s->stage->toLower() == want)
                return {s.get(), false};
        }
    }
    for (const auto& s : v.values) {
        if (!s->stage)
            return {s.get(), stage.has_value()};
    }
    // The variable has values for other stages only, or none at all; the slot is null and callers
    // must check it.
    return {};
}

}  // namespace tessaro::ui
