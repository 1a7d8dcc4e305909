#pragma once

// The editable state of one developer project while its item is created or edited: the
// repository text, the environments (stages) and the variables with their per-environment or
// shared values. Every editable text is a text controller an input binds to directly, so typing
// never goes through the controller; structural changes (an environment or variable added or
// removed, pasted variables merged, a reload) emit changed().
//
// Nothing reaches the vault while editing: the edited data leaves only through snapshot(). The
// item edit page owns the controller (creates it, calls load, dirty and snapshot, deletes it);
// the editor view only listens.
//
// Values are tied to environments by name: a slot's stage is text, so renaming an environment
// does not carry the values filed under its former name, and removing one leaves its values in
// the variables.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app_core/models/project.h"
#include "app_core/models/smart_paste_models.h"
#include "app_core/platform/focus_handle.h"

class VeltoTextController;

namespace tessaro::ui {

// One linked account of an environment: its item never changes here, its label does.
struct LinkDraft {
    QString itemId;
    VeltoTextController* label;

    static LinkDraft from(const ProjectLink& link, QObject* owner);
};

struct EnvDraft {
    VeltoTextController* name;
    VeltoTextController* baseUrl;
    QList<LinkDraft> links;

    static std::unique_ptr<EnvDraft> from(const ProjectEnvironment& env, QObject* owner);
};

// One value slot of a variable: a stage (none: shared by every environment), its text, and
// the reference it was made from when the stored value was a reference. An empty text keeps the
// reference; any typed text replaces it with a literal.
struct ValDraft {
    std::optional<QString> stage;
    VeltoTextController* value;
    std::optional<VariableValue> storedReference;

    static std::unique_ptr<ValDraft> from(const VariableValue& v, QObject* owner);
};

struct VarDraft {
    // The texts belong to `owner` (the controller).
    explicit VarDraft(QObject* owner, bool secret = true);
    VeltoTextController* name;
    std::shared_ptr<platform::FocusHandle> nameFocus;
    VeltoTextController* description;
    bool secret;
    std::vector<std::unique_ptr<ValDraft>> values;

    static std::unique_ptr<VarDraft> from(const ProjectVariable& v, QObject* owner);
    // Appends a slot with an empty text.
    ValDraft* addSlot(std::optional<QString> stage, const QString& text = {});
    // Removes the slot and disposes its text.
    void removeSlot(ValDraft* slot);
};

class ProjectEditorController : public QObject {
    Q_OBJECT
public:
    explicit ProjectEditorController(const ProjectData& data, QObject* parent = nullptr);
    ~ProjectEditorController() override;

    // A new value built from the drafts: names trimmed, empty names left out with all they
    // hold, literal values exactly as typed, nothing merged or de-duplicated.
    ProjectData snapshot() const;
    // The snapshot differs from the data last bound.
    bool dirty() const;
    // Binds fresh data, unless the user has changed something (then nothing happens).
    void load(const ProjectData& data);
    const ProjectData& bound() const { return _bound; }

    // The environments' names, trimmed, empty ones left out.
    QStringList stageNames() const;

    VeltoTextController* repo() const { return _repo; }
    const std::vector<std::unique_ptr<EnvDraft>>& environments() const { return _envs; }
    const std::vector<std::unique_ptr<VarDraft>>& variables() const { return _vars; }

    // Appends an environment named after the first preset stage not yet used.
    void addEnvironment();
    void removeEnvironment(EnvDraft* env);
    // A new secret variable at the top with one empty slot for `stage` (none: shared).
    VarDraft* addVariableAtTop(std::optional<QString> stage);
    void removeVariable(VarDraft* v);
    // Merges .env entries into `stage` (none: shared by every environment); answers how many
    // entries there were.
    int addVariablesFromEnv(const QList<SmartPasteEnvVar>& vars,
                            std::optional<QString> stage = std::nullopt);

    // The first of development, test, staging, production not among the stage names (compared
    // in lower case); empty when all four are taken.
    QString nextPresetStage() const;

signals:
    void changed();

private:
    void _bind(const ProjectData& data);
    void _disposeDrafts();

    ProjectData _bound;
    VeltoTextController* _repo;
    std::vector<std::unique_ptr<EnvDraft>> _envs;
    std::vector<std::unique_ptr<VarDraft>> _vars;
};

// The value slot a variable shows for `stage` (none: no environment is current), and whether
// that slot is the shared value shown under a stage.
struct ShownValue {
    ValDraft* slot = nullptr;
    bool shared = false;
};
ShownValue shownValueFor(const VarDraft& v, const std::optional<QString>& stage);

}  // namespace tessaro::ui
