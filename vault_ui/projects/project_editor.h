#pragma once

// The project section of the item editor for project items: the repository field, the
// environments as chips with the fields of the selected one, and the variables with their
// value for that environment or the value shared by all of them. It edits only through the
// page's ProjectEditorController and never reports to the page: the page asks the controller
// for dirty() and snapshot() itself. Nothing is validated here; what snapshot() leaves out
// (empty names) is dropped on save.
//
// Typing does not rebuild what holds the keyboard: an environment's name updates its chip, the
// variables' title and their grouping; the value inputs stay as they are.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "vault_ui/projects/project_editor_controller.h"

class QVBoxLayout;
class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

class ChipFlow;

class ProjectEditor : public QWidget {
    Q_OBJECT
public:
    // `initialStage`: the environment to open on (the stage last picked in this item's detail).
    ProjectEditor(ProjectEditorController* controller, std::optional<QString> initialStage,
                  QWidget* parent = nullptr);
    // With the vault's container the variable menu can point a value at another item's field.
    void setVault(state::ProviderContainer* ref) { _vault = ref; }

    // Moves the listener to another controller (the view never deletes one).
    void setController(ProjectEditorController* controller);
    ProjectEditorController* controller() const { return _controller; }

    int selectedIndex() const { return _selected; }
    void selectEnvironment(int index);
    // The selected environment's trimmed name; none without one or with an empty name.
    std::optional<QString> currentStage() const;
    bool showValues() const { return _showValues; }
    void toggleShowValues();
    bool isNarrow() const { return _narrow; }

    // What the buttons and menus do (also reached by tests).
    void addEnvironment();
    void removeCurrentEnvironment();
    VarDraft* addVariableAtTop();
    QCoro::Task<void> pasteEnv();
    QCoro::Task<void> showVarMenu(VarDraft* v, QWidget* anchor);
    // The entries the variable's menu offers now, by value ("secret", "desc", "share", ...).
    QStringList varMenuValues(const VarDraft& v) const;
    void runVarAction(VarDraft* v, const QString& value);
    // The shown value of `v` becomes a reference (this environment's own value when there is a
    // current one, else the shared one).
    void setReference(VarDraft* v, const VariableValue& reference);
    QCoro::Task<void> editDescription(VarDraft* v);

    // Titles of the groups the rows are shown in ("This environment", ...); empty without
    // groups. For tests and pictures.
    QStringList groupTitles() const { return _groupTitles; }
    QList<VarDraft*> shownOrder() const { return _shownOrder; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    EnvDraft* _env();
    void _onChanged();
    void _applyInitialStage();
    void _build();
    void _refreshChips();
    void _refreshEnvFields();
    void _refreshHeader();
    void _refreshRows(bool force = false);
    QString _rowsKey();
    QWidget* _varRow(VarDraft* v, int index, QWidget* parent);
    QWidget* _valueCell(VarDraft* v, int index, QWidget* parent);

    QPointer<ProjectEditorController> _controller;
    state::ProviderContainer* _vault = nullptr;
    QMetaObject::Connection _listening;
    std::optional<QString> _initialStage;
    bool _initialApplied = false;
    int _selected = 0;
    bool _showValues = false;
    bool _narrow = false;
    QList<QMetaObject::Connection> _envTyping;
    EnvDraft* _fieldsFor = nullptr;
    QString _rowsBuiltFor;
    QStringList _groupTitles;
    QList<VarDraft*> _shownOrder;

    QVBoxLayout* _column = nullptr;
    ChipFlow* _chips = nullptr;
    QWidget* _envFields = nullptr;
    QVBoxLayout* _envHolder = nullptr;
    QWidget* _header = nullptr;
    QVBoxLayout* _headerHolder = nullptr;
    VeltoLabel* _headerTitle = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsHolder = nullptr;
};

}  // namespace tessaro::ui
