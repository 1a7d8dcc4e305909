#pragma once

// The one screen that creates an item of any kind or changes an existing one: the header bar
// with Cancel and Save, the form (title, the kind's cells, website and one-time password for
// logins, custom fields, notes, tags, the reminder), the three-way question before unsaved
// changes are dropped, and the move to the trash. Shown inside the vault home page (embedded)
// or as a routed page; `onClose` is how the host takes it away.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/item_kind.h"
#include "app_core/state/state.h"
#include "vault_ui/editor/editor_draft.h"

class QScrollArea;
class QVBoxLayout;
class VeltoButton;
class VeltoInput;

namespace tessaro::ui {

class ProjectEditor;
class ProjectEditorController;

// Set by other screens: open the editor of this item scrolled to its reminder section.
extern const state::StateProvider<std::optional<QString>> reminderFocusItemProvider;
// Set by the reminder "Update" action: open the editor scrolled to the expiry field.
extern const state::StateProvider<std::optional<QString>> expiryFocusItemProvider;

class ItemEditPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> itemId;    // edit this item
        std::optional<ItemKind> newKind;  // or create one of this kind
        bool embedded = false;
        std::function<void()> onClose;  // the host removes the page
    };
    ItemEditPage(state::ProviderContainer& ref, Options options, QWidget* parent = nullptr);
    ~ItemEditPage() override;

    // True when the editor may close now: nothing changed, "Don't save", or a save that worked.
    QCoro::Task<bool> confirmExit();
    QCoro::Task<bool> save();

    const EditorDraft& draft() const { return *_draft; }
    EditorDraft& draft() { return *_draft; }
    bool isSaving() const { return _saving; }
    // Rebuilds the form from the draft (after a change of its shape).
    void rebuildForm();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> loadDetail();
    // Pasted text of several values in the title or user name of a new login fills the form.
    QCoro::Task<void> maybeExpandPastedBlob(QString text, QPointer<VeltoInput> source,
                                            QString EditorDraft::*field);
    QCoro::Task<std::optional<SmartPastePrefill>> pickPastedGroup(QPointer<VeltoInput> anchor,
                                                                  QList<SmartPastePrefill> groups);
    QCoro::Task<void> maybePop();
    QCoro::Task<void> saveAndClose();
    // Closes the editor when `decision` answers true and the editor is still there.
    QCoro::Task<void> closeWhen(QCoro::Task<bool> decision);
    QCoro::Task<void> confirmTrash();
    void close();
    void updateHeader();
    QWidget* buildHeader();
    QWidget* _header = nullptr;
    QWidget* buildForm();
    QList<QWidget*> fieldCells(QWidget* parent);
    QWidget* extraCell(const struct ItemFieldSpec& spec, QWidget* parent);
    QWidget* customFieldRow(qsizetype index, QWidget* parent);
    QWidget* tagsSection(QWidget* parent);
    QWidget* reminderSection(QWidget* parent);
    void scheduleStrength();

    state::ProviderContainer& _ref;
    Options _options;
    std::shared_ptr<EditorDraft> _draft;
    std::optional<QString> _titleError;
    std::optional<QString> _totpError;
    std::optional<QString> _saveError;
    QMap<QString, QString> _fieldErrors;
    QSet<QString> _revealedExtras;
    bool _showPassword = false;
    bool _saving = false;
    bool _expanding = false;
    bool _focusReminder = false;
    bool _focusExpiry = false;
    int _strength = 0;
    int _strengthSerial = 0;
    QScrollArea* _scroll = nullptr;
    QWidget* _form = nullptr;
    QWidget* _reminderAnchor = nullptr;
    QWidget* _expiryAnchor = nullptr;
    VeltoButton* _saveButton = nullptr;
    // A project's environments and variables, kept across rebuilds of the form.
    std::unique_ptr<ProjectEditorController> _project;
    QPointer<ProjectEditor> _projectView;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro::ui
