/*
 * Builds and drives the form that edits a project: its repository, its environments as chips, and
 * the variables of the chosen one. The inputs are bound to the text controllers of the
 * controller's drafts, so typing goes straight into the drafts and widgets can be thrown away and
 * made again. Structural changes come back through the controller's changed signal, which
 * refreshes chips, environment fields, header and rows in turn. What those parts show follows from
 * the selected index, the show-values flag and the narrow flag. Menus, the reference picker and
 * the description dialog are coroutines, which check after waiting that the editor still exists.
 */
#include "vault_ui/projects/project_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/projects/project_ref_picker.h"
#include "vault_ui/projects/stage_chip.h"

namespace tessaro::ui {

namespace {

// Width in pixels under which the environment fields, the variables' header and the rows use their
// stacked layout: 479 is narrow, 480 is wide.
constexpr int kNarrowBelow = 480;

VeltoLabel* hint(const QString& text, QWidget* parent) {
    auto* l = new VeltoLabel(text, &VeltoText::rowSubtitle, parent);
    l->setWrap(true);
    l->setBalanced(true);
    return l;
}

// Hides the widget at once but leaves the deletion to the event loop. A rebuild is often started
// by a button inside the very part being replaced, such as "Show values" in the header, and
// deleting that button directly would destroy it while its handler still runs. Null is accepted,
// so callers need not check for a first build.
void dropWidget(QWidget* w) {
    if (!w)
        return;
    w->hide();
    w->deleteLater();
}

// Input for names, addresses and other literal text, bound to a draft's own controller, so a
// rebuilt input shows the same text again. Autocorrect is off because it would alter identifiers
// such as DATABASE_URL.
VeltoInput* monoInput(VeltoTextController* text, const QString& hintText, QWidget* parent) {
    VeltoInputOptions o;
    o.controller = text;
    o.hint = hintText;
    o.monospace = true;
    o.autocorrect = false;
    return new VeltoInput(o, parent);
}

VeltoButton* smallButton(const QString& label, VeltoIcons icon, VeltoButtonVariant variant,
                         std::function<void()> onPressed, QWidget* parent) {
    return new VeltoButton(label, std::move(onPressed),
                           {.variant = variant, .size = VeltoButtonSize::sm, .leadingIcon = icon},
                           parent);
}

// The description dialog's overlay, placed again when the window changes size.
class DescriptionOverlay final : public VeltoOverlay {
public:
    // The barrier is black at 38 percent opacity: 255 * 0.38 is 96.9, cut to an alpha of 96.
    explicit DescriptionOverlay(QWidget* context)
        : VeltoOverlay(context, QColor(0, 0, 0, int(255 * 0.38))) {}
};

}  // namespace

// The wanted stage is stored first and the column is made before setController runs, because that
// call both looks up the stage and fills the column.
ProjectEditor::ProjectEditor(ProjectEditorController* controller,
                             std::optional<QString> initialStage, QWidget* parent)
    : QWidget(parent), _initialStage(std::move(initialStage)) {
    setObjectName(QStringLiteral("projectEditor"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    setController(controller);
}

// Swaps the drafts being edited and rebuilds the whole form. Null is allowed and leaves the form
// empty. The selected index and the record that the initial stage was handled are both kept, so a
// second controller opens on the same position, clamped to its own number of environments.
void ProjectEditor::setController(ProjectEditorController* controller) {
    // Without this, a replaced controller would go on refreshing the form with its signals.
    if (_listening)
        disconnect(_listening);
    _controller = controller;
    if (_controller)
        _listening =
            connect(_controller, &ProjectEditorController::changed, this, [this] { _onChanged(); });
    _applyInitialStage();
    _build();
}

// Answers a change in the drafts. The initial stage comes first because the environments may
// arrive only now, and the refreshes after it must already draw the right selection. The rows are
// forced, since the drafts behind them may differ in ways their key doesn't cover.
void ProjectEditor::_onChanged() {
    _applyInitialStage();
    _refreshChips();
    _refreshEnvFields();
    _refreshHeader();
    _refreshRows(true);
}

// Picks the environment the editor opens on, at most once. Names are compared trimmed and in lower
// case, so a wanted "staging" matches an environment typed as " Staging ". Without a match the
// selected index stays as it is.
void ProjectEditor::_applyInitialStage() {
    // An empty list doesn't use up the one attempt: a controller filled later gets it on its next
    // change.
    if (_initialApplied || !_controller || _controller->environments().empty())
        return;
    // Set before the search, so even an empty or unmatched wish is settled here and a later change
    // can't move the selection away from what the user picked.
    _initialApplied = true;
    const QString want = _initialStage.value_or(QString()).trimmed().toLower();
    if (want.isEmpty())
        return;
    const auto& envs = _controller->environments();
    for (size_t i = 0; i < envs.size(); ++i) {
        if (envs[i]->name->text().trimmed().toLower() == want) {
            _selected = int(i);
            return;
        }
    }
}

// Returns the selected draft and, on the way, pulls the index back into range. With three
// environments and index 2, removing one leaves a last index of 1, which then becomes the
// selection. Null means there are no environments; the index is left untouched in that case.
EnvDraft* ProjectEditor::_env() {
    if (!_controller || _controller->environments().empty())
        return nullptr;
    const int last = int(_controller->environments().size()) - 1;
    if (_selected > last)
        _selected = last;
    if (_selected < 0)
        _selected = 0;
    return _controller->environments()[size_t(_selected)].get();
}

// The stage that values are read from and written to: the selected environment's trimmed name,
// with its case kept. No environment and a blank name both give nullopt, never an empty string,
// and the rest of the editor takes nullopt as "shared by all environments".
std::optional<QString> ProjectEditor::currentStage() const {
    // The cast is needed because looking up the environment may correct the selected index, even
    // from a const call.
    auto* self = const_cast<ProjectEditor*>(this);
    EnvDraft* env = self->_env();
    if (!env)
        return std::nullopt;
    const QString name = env->name->text().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// Accepts an index out of range, since the call to _env clamps it before anything is drawn. The
// rows aren't forced here: their key contains the stage name, so switching to an environment of
// another name rebuilds them anyway.
void ProjectEditor::selectEnvironment(int index) {
    _selected = index;
    _env();
    _refreshChips();
    _refreshEnvFields();
    _refreshHeader();
    _refreshRows();
}

// The header is rebuilt as well because its button carries the opposite label and icon afterwards.
void ProjectEditor::toggleShowValues() {
    _showValues = !_showValues;
    _refreshHeader();
    _refreshRows(true);
}

// Empties the column and lays out the form from scratch, for a new controller or another language.
// Text survives because it lives in the drafts, and the selected index isn't reset. The chips,
// environment fields, header and rows each get a lasting place here, so a later refresh can
// replace one part without disturbing the others.
void ProjectEditor::_build() {
    // Everything below the repository field is made again; the repository input is made once.
    while (QLayoutItem* item = _column->takeAt(0)) {
        dropWidget(item->widget());
        // takeAt hands the layout item over to the caller, and deleting it doesn't delete the
        // widget it held, hence the two separate steps.
        delete item;
    }
    // These pointed into the widgets just dropped. Left in place, they would let the refreshes
    // below keep the old environment fields or drop a widget a second time.
    _chips = nullptr;
    _envFields = nullptr;
    _header = nullptr;
    _rows = nullptr;
    _fieldsFor = nullptr;
    _rowsBuiltFor.clear();
    if (!_controller)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);

    auto* repo = monoInput(_controller->repo(),
                           l10n.pick(QStringLiteral("https://github.com/you/marlop or marlop_web"),
                                     QStringLiteral("https://github.com/you/marlop 或 marlop_web")),
                           this);
    repo->setObjectName(QStringLiteral("projectRepo"));
    repo->setAccessibleName(l10n.pick("Repository", "仓库"));
    _column->addWidget(new VeltoField(l10n.pick("Repository", "仓库"), repo,
                                      l10n.pick("Repo URL or folder name, so AI can match the "
                                                "current project",
                                                "仓库地址或目录名,AI 用它对上当前项目"),
                                      std::nullopt, this));

    _column->addWidget(
        new VeltoFieldSectionHeader(l10n.pick("Environments", "环境"), nullptr, this));
    _chips = new ChipFlow(8, this);
    _chips->setObjectName(QStringLiteral("projectEnvChips"));
    _column->addWidget(_chips);
    auto* envBox = new QWidget(this);
    _envHolder = new QVBoxLayout(envBox);
    _envHolder->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(envBox);
    auto* headerBox = new QWidget(this);
    _headerHolder = new QVBoxLayout(headerBox);
    _headerHolder->setContentsMargins(0, 6, 0, 0);
    _column->addWidget(headerBox);
    auto* rowsBox = new QWidget(this);
    _rowsHolder = new QVBoxLayout(rowsBox);
    _rowsHolder->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(rowsBox);
    _refreshChips();
    _refreshEnvFields();
    _refreshHeader();
    _refreshRows(true);
}

// Draws one chip for each environment and the "Add environment" chip after them. It runs on each
// change of the environment's name, so the labels follow the typing.
void ProjectEditor::_refreshChips() {
    if (!_chips || !_controller)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _chips->clear();
    // Called for its clamping alone: the comparison with the selected index below would otherwise
    // mark no chip after the last environment was removed.
    _env();
    const auto& envs = _controller->environments();
    for (size_t i = 0; i < envs.size(); ++i) {
        QString label = envs[i]->name->text().trimmed();
        // A nameless environment is numbered from one, so the second in the list reads
        // "Environment 2".
        if (label.isEmpty())
            label = l10n.pick("Environment ", "环境 ") + QString::number(i + 1);
        const int index = int(i);
        auto* chip = new StageChip(label, index == _selected, std::nullopt,
                                   [this, index] { selectEnvironment(index); });
        chip->setObjectName(QStringLiteral("projectEnvChip:%1").arg(index));
        _chips->add(chip);
    }
    auto* add = new StageChip(l10n.pick("Add environment", "添加环境"), false, VeltoIcons::plus,
                              [this] { addEnvironment(); });
    add->setObjectName(QStringLiteral("projectAddEnv"));
    _chips->add(add);
}

// Shows the name and base URL inputs of the selected environment, or a hint when there is none.
// The draft the fields were made for is remembered, which lets a refresh for the same draft end
// early.
void ProjectEditor::_refreshEnvFields() {
    if (!_envHolder || !_controller)
        return;
    EnvDraft* env = _env();
    // Keeps the inputs, and with them the cursor, when another part of the drafts has changed.
    // Callers that need a new layout for the same environment set _fieldsFor to null first, which
    // makes this test fail.
    if (_envFields && env == _fieldsFor && env != nullptr)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The connection below uses the editor as its context and listens to the draft's controller,
    // so dropping the old input doesn't end it. It has to be cut here, or each visit to an
    // environment would add one more refresh per keystroke.
    for (const auto& c : _envTyping)
        disconnect(c);
    _envTyping.clear();
    dropWidget(_envFields);
    _fieldsFor = env;
    if (!env) {
        _envFields = hint(l10n.pick("No environments yet. Add at least one, e.g. development.",
                                    "还没有环境。至少添加一个,比如 development。"),
                          this);
        _envFields->setObjectName(QStringLiteral("projectNoEnvironments"));
        _envHolder->addWidget(_envFields);
        return;
    }
    _envFields = new QWidget(this);
    auto* name =
        monoInput(env->name, QStringLiteral("development / staging / production"), _envFields);
    name->setObjectName(QStringLiteral("projectEnvName"));
    name->setAccessibleName(l10n.pick("Environment name", "环境名"));
    VeltoInputOptions urlOptions;
    urlOptions.controller = env->baseUrl;
    urlOptions.hint = QStringLiteral("https://staging.example.com");
    urlOptions.leadingIcon = VeltoIcons::globe;
    urlOptions.keyboardType = VeltoKeyboardType::url;
    urlOptions.autocorrect = false;
    auto* url = new VeltoInput(urlOptions, _envFields);
    url->setObjectName(QStringLiteral("projectEnvBaseUrl"));
    url->setAccessibleName(l10n.pick("Base URL", "入口地址"));
    auto* remove = new VeltoIconButton(
        VeltoIcons::trash, [this] { removeCurrentEnvironment(); },
        l10n.pick("Delete this environment", "删除此环境"), 28, _envFields);
    remove->setDestructive(true);
    remove->setObjectName(QStringLiteral("projectEnvDelete"));
    auto* nameField = new VeltoField(l10n.pick("Environment name", "环境名"), name, std::nullopt,
                                     std::nullopt, _envFields);
    auto* urlField = new VeltoField(l10n.pick("Base URL", "入口地址"), url, std::nullopt,
                                    std::nullopt, _envFields);
    auto* col = new QVBoxLayout(_envFields);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // Narrow puts the delete button beside the name with the URL on a line of its own. Wide puts
    // all three in one row and gives the URL twice the stretch of the name.
    if (_narrow) {
        auto* first = new QHBoxLayout;
        first->addWidget(nameField, 1);
        first->addWidget(remove, 0, Qt::AlignBottom);
        col->addLayout(first);
        col->addWidget(urlField);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(nameField, 1);
        row->addWidget(urlField, 2);
        row->addWidget(remove, 0, Qt::AlignBottom);
        col->addLayout(row);
    }
    _envHolder->addWidget(_envFields);
    // A rename shows at once on the chip, in the variables' title and in their grouping.
    _envTyping << connect(env->name, &VeltoTextController::textChanged, this, [this] {
        _refreshChips();
        _refreshHeader();
        _refreshRows();
    });
}

// Makes the title and its buttons again, since the stage name, the show or hide label and the
// arrangement can each change. With no usable stage name the title says the variables are shared,
// which is also where new values then go.
void ProjectEditor::_refreshHeader() {
    if (!_headerHolder || !_controller)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const std::optional<QString> stage = currentStage();
    const QString title =
        stage ? l10n.pick("Variables · ", "变量 · ") + *stage
              : l10n.pick("Variables · shared by all environments", "变量 · 所有环境共用");
    dropWidget(_header);
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("projectVarsHeader"));
    _headerTitle = new VeltoLabel(title, &VeltoText::section, _header);
    _headerTitle->setObjectName(QStringLiteral("projectVarsTitle"));
    // One shortened line keeps a long environment name from pushing the buttons out of the row.
    _headerTitle->setMaxLines(1);
    _headerTitle->setElide(true);
    auto* show = smallButton(
        _showValues ? l10n.pick("Hide values", "隐藏值") : l10n.pick("Show values", "显示值"),
        _showValues ? VeltoIcons::eyeOff : VeltoIcons::eye, VeltoButtonVariant::ghost,
        [this] { toggleShowValues(); }, _header);
    show->setObjectName(QStringLiteral("projectShowValues"));
    auto* paste = smallButton(
        l10n.pick("Paste .env", "粘贴 .env"), VeltoIcons::paste, VeltoButtonVariant::ghost,
        [this] { (void)pasteEnv(); }, _header);
    paste->setObjectName(QStringLiteral("projectPasteEnv"));
    auto* add = smallButton(
        l10n.pick("Add", "添加"), VeltoIcons::plus, VeltoButtonVariant::soft,
        [this] { addVariableAtTop(); }, _header);
    add->setObjectName(QStringLiteral("projectAddVar"));
    auto* col = new QVBoxLayout(_header);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(_headerTitle, 1);
    if (_narrow) {
        first->addWidget(add);
        col->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(6);
        second->addWidget(show);
        second->addWidget(paste);
        second->addStretch(1);
        col->addLayout(second);
    } else {
        first->addWidget(show);
        first->addWidget(paste);
        first->addWidget(add);
        col->addLayout(first);
    }
    _headerHolder->addWidget(_header);
}

// Describes what the rows were built from, so that an unforced refresh can tell whether they still
// fit. For each variable it takes the address of its draft and of the slot shown, whether that
// slot is shared, and the secret flag. Names and values are left out on purpose: the inputs show
// them live, and a rebuild would only cost the cursor.
QString ProjectEditor::_rowsKey() {
    // The control character stands for "no stage". currentStage never returns an empty text, but a
    // readable placeholder could equal a real environment name.
    QString key = currentStage().value_or(QStringLiteral("\x01")) +
                  (_showValues ? QStringLiteral("|shown") : QStringLiteral("|hidden")) +
                  (_narrow ? QStringLiteral("|narrow") : QStringLiteral("|wide"));
    const std::optional<QString> stage = currentStage();
    for (const auto& v : _controller->variables()) {
        const ShownValue shown = shownValueFor(*v, stage);
        key += QStringLiteral("|%1:%2:%3:%4")
                   .arg(quintptr(v.get()))
                   .arg(quintptr(shown.slot))
                   .arg(shown.shared)
                   .arg(v->secret);
    }
    return key;
}

// Rebuilds the variable rows for the current stage. Unless forced, it stops when the key is
// unchanged: adding a space after an environment's name leaves the trimmed stage alone and the
// rows stay, while adding a letter regroups them. Force is for changes to the drafts and for
// actions that must redraw in any case.
void ProjectEditor::_refreshRows(bool force) {
    if (!_rowsHolder || !_controller)
        return;
    const QString key = _rowsKey();
    if (!force && key == _rowsBuiltFor)
        return;
    _rowsBuiltFor = key;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    dropWidget(_rows);
    _groupTitles.clear();
    _shownOrder.clear();
    _rows = new QWidget(this);
    _rows->setObjectName(QStringLiteral("projectVarRows"));
    auto* col = new QVBoxLayout(_rows);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    const auto& vars = _controller->variables();
    if (vars.empty()) {
        auto* empty = hint(l10n.pick("No variables yet. Add them one by one, or tap “Paste .env”.",
                                     "还没有变量。可以逐条添加,或点「粘贴 .env」。"),
                           _rows);
        empty->setObjectName(QStringLiteral("projectNoVariables"));
        col->addWidget(empty);
        _rowsHolder->addWidget(_rows);
        return;
    }
    const std::optional<QString> stage = currentStage();
    QList<VarDraft*> own;
    QList<VarDraft*> shared;
    for (const auto& v : vars) {
        // A variable without a slot for this stage counts with the environment's own, so it can be
        // filled in there. Only one that shows a shared value goes to the second group.
        const ShownValue s = shownValueFor(*v, stage);
        (s.slot && s.shared ? shared : own) << v.get();
    }
    const auto subHeader = [&](const QString& text) {
        auto* l = new VeltoLabel(text, &VeltoText::caption, _rows);
        l->setObjectName(QStringLiteral("projectVarGroup"));
        _groupTitles << text;
        col->addWidget(l);
    };
    // Counts on across both groups, in the order shown, and ends up in the object names of the
    // rows and their inputs. With two own and one shared variable, the shared row is number 2.
    int index = 0;
    if (stage) {
        // This heading appears only when there is a second group to tell apart, while the shared
        // heading below is shown whenever that group has rows, so inherited values are always
        // marked.
        if (!own.isEmpty() && !shared.isEmpty())
            subHeader(l10n.pick("This environment", "本环境"));
        for (VarDraft* v : own) {
            col->addWidget(_varRow(v, index++, _rows));
            _shownOrder << v;
        }
        if (!shared.isEmpty()) {
            if (!own.isEmpty())
                col->addSpacing(8);
            subHeader(l10n.pick("Shared by all environments", "所有环境共用"));
        }
        for (VarDraft* v : shared) {
            col->addWidget(_varRow(v, index++, _rows));
            _shownOrder << v;
        }
    } else {
        // Without a stage there is nothing to group by: the rows follow the controller's order,
        // with no headings.
        for (const auto& v : vars) {
            col->addWidget(_varRow(v.get(), index++, _rows));
            _shownOrder << v.get();
        }
    }
    _rowsHolder->addWidget(_rows);
}

// Makes one row of name input, value cell and menu button. The index is only its position in the
// current build; the draft pointer is what the actions work on.
QWidget* ProjectEditor::_varRow(VarDraft* v, int index, QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("projectVarRow:%1").arg(index));
    auto* name = monoInput(v->name, QStringLiteral("DATABASE_URL"), row);
    name->setObjectName(QStringLiteral("projectVarName:%1").arg(index));
    name->setAccessibleName(l10n.pick("Variable name", "变量名"));
    // Ties the draft's focus handle to the input made for it now, so a request made on the draft
    // reaches the present row even after rebuilds.
    v->nameFocus->attach(name, [name] {
        if (QWidget* e = name->editor())
            e->setFocus(Qt::OtherFocusReason);
    });
    const auto tip = [name, v] { name->setToolTip(v->description->text().trimmed()); };
    tip();
    // The input is the context of this connection, so it ends together with the row, although the
    // description's controller lives on in the draft.
    connect(v->description, &VeltoTextController::textChanged, name, tip);
    QWidget* value = _valueCell(v, index, row);
    auto* more = new VeltoIconButton(VeltoIcons::dots, {}, l10n.pick("More", "更多"), 28, row);
    more->setObjectName(QStringLiteral("projectVarMore:%1").arg(index));
    QPointer<VeltoIconButton> anchor(more);
    // Set after construction because the handler needs the button itself as the menu's anchor. The
    // guarded pointer covers a row that has been replaced in the meantime.
    more->setOnPressed([this, v, anchor] {
        if (anchor)
            (void)showVarMenu(v, anchor);
    });
    if (_narrow) {
        auto* col = new QVBoxLayout(row);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        col->addWidget(name);
        auto* second = new QHBoxLayout;
        second->setSpacing(6);
        second->addWidget(value, 1);
        second->addWidget(more, 0, Qt::AlignVCenter);
        col->addLayout(second);
    } else {
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(name, 1);
        line->addWidget(value, 1);
        line->addWidget(more, 0, Qt::AlignVCenter);
    }
    return row;
}

// Shows the value that counts for the current stage. With a slot it is an input on that slot's
// text, be it the environment's own or the shared one, so typing in a shared value changes it for
// the other environments too. Without a slot it is a "Not set" box that makes one when tapped.
QWidget* ProjectEditor::_valueCell(VarDraft* v, int index, QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const std::optional<QString> stage = currentStage();
    const ShownValue shown = shownValueFor(*v, stage);
    if (!shown.slot) {
        QPointer<ProjectEditor> self(this);
        // Made again after the tap is done; the new slot's input then takes the keyboard.
        auto* box = new PickerBox(
            l10n.pick("Not set", "未设置"),
            [self, v, stage, index] {
                QTimer::singleShot(0, self, [self, v, stage, index] {
                    if (!self)
                        return;
                    // With a stage the new slot belongs to that environment alone, and with none
                    // it is shared. The stage was captured when the box was built, so it matches
                    // the row the user saw.
                    v->addSlot(stage);
                    self->_refreshRows(true);
                    // The rebuild has replaced the box with an input under the same index, since
                    // an unset variable was already listed among the environment's own. That makes
                    // the name enough to find it.
                    const QString name = QStringLiteral("projectVarValue:%1").arg(index);
                    if (auto* input = self->_rows->findChild<VeltoInput*>(name))
                        if (QWidget* e = input->editor())
                            e->setFocus(Qt::OtherFocusReason);
                });
            },
            parent);
        box->setObjectName(QStringLiteral("projectVarNotSet:%1").arg(index));
        return box;
    }
    VeltoInputOptions o;
    o.controller = shown.slot->value;
    // A value read from another item shows which one; typing replaces it with a literal.
    o.hint =
        shown.slot->storedReference && _vault
            ? referenceText(l10n, _vault->read(vaultServiceProvider), *shown.slot->storedReference)
            : l10n.pick("Value", "值");
    o.monospace = true;
    o.autocorrect = false;
    // Only secrets are masked, and the header's switch lifts the mask for all rows together. Other
    // values stay readable either way.
    o.obscure = v->secret && !_showValues;
    auto* input = new VeltoInput(o, parent);
    input->setObjectName(QStringLiteral("projectVarValue:%1").arg(index));
    input->setAccessibleName(l10n.pick("Value", "值"));
    return input;
}

// Selects the last entry after adding: with three environments now in the list, index 2.
void ProjectEditor::addEnvironment() {
    if (!_controller)
        return;
    _controller->addEnvironment();
    selectEnvironment(int(_controller->environments().size()) - 1);
}

// Removes the selected environment and moves to the one before it. From the first position the
// index stays 0, which then stands for whatever environment now leads the list.
void ProjectEditor::removeCurrentEnvironment() {
    EnvDraft* env = _env();
    if (!env)
        return;
    // Kept from before the removal because a refresh during it may already clamp the index. With
    // three environments and the last selected, that clamping gives 1, and subtracting from it
    // would land on 0 instead of the neighbour.
    const int at = _selected;
    // Forgets the draft before it goes, so the next refresh doesn't compare against a pointer to a
    // removed environment and builds new fields.
    _fieldsFor = nullptr;
    _controller->removeEnvironment(env);
    if (at > 0)
        selectEnvironment(at - 1);
}

// Adds a variable for the current stage, or a shared one when there is none, and returns its
// draft, or null without a controller.
VarDraft* ProjectEditor::addVariableAtTop() {
    if (!_controller)
        return nullptr;
    VarDraft* v = _controller->addVariableAtTop(currentStage());
    QPointer<ProjectEditor> self(this);
    // A weak reference, so the waiting timer doesn't keep the handle alive if the variable is
    // removed first. The request waits for the event loop to give the new row time to attach its
    // name input.
    std::weak_ptr<platform::FocusHandle> focus = v->nameFocus;
    QTimer::singleShot(0, this, [self, focus] {
        if (!self)
            return;
        if (auto f = focus.lock())
            f->requestFocus();
    });
    return v;
}

// Reads KEY=value lines from the clipboard into the drafts. Text that can't be parsed and text
// that yields no variables both end in the same warning, with the drafts unchanged.
QCoro::Task<void> ProjectEditor::pasteEnv() {
    QPointer<ProjectEditor> self(this);
    const QString text = QApplication::clipboard()->text();
    if (!self || !_controller)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const std::optional<SmartPasteProjectPrefill> parsed = parseDotEnv(text);
    if (!parsed || parsed->vars.isEmpty()) {
        ToastManager::show(this,
                           l10n.pick("No KEY=value variables in the clipboard",
                                     "剪贴板里没有 KEY=value 形式的变量"),
                           {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
        co_return;
    }
    // No stage is passed, so the pasted variables are shared even while an environment is
    // selected, which is why the message says where they went. The number shown is the one the
    // controller reports, not the number of lines parsed.
    const int n = _controller->addVariablesFromEnv(parsed->vars, std::nullopt);
    const QString count = QString::number(n);
    ToastManager::show(
        this,
        l10n.pick(count + QStringLiteral(" variables recognized, placed in \"shared by all "
                                         "environments\"; switch environment above to "
                                         "scope them"),
                  QStringLiteral("已识别 ") + count +
                      QStringLiteral(" 个变量,放在「所有环境共用」;要分环境请在上面切换环境后填")));
}

// Lists the menu entries that make sense for the variable in the current stage, in menu order.
// With a vault and a stage, an own value gives secret, desc, share, clear, ref, delete; a shared
// one gives secret, desc, own, ref, delete; an unset one gives secret, desc, ref, delete. The
// conditions mirror those in runVarAction.
QStringList ProjectEditor::varMenuValues(const VarDraft& v) const {
    const std::optional<QString> stage = currentStage();
    const ShownValue shown = shownValueFor(v, stage);
    const bool own = shown.slot && !shown.shared;
    QStringList values{QStringLiteral("secret"), QStringLiteral("desc")};
    if (stage && own)
        values << QStringLiteral("share");
    if (stage && shown.slot && shown.shared)
        values << QStringLiteral("own");
    if (own)
        values << QStringLiteral("clear");
    if (_vault)
        values << QStringLiteral("ref");
    values << QStringLiteral("delete");
    return values;
}

// Opens the menu and carries out the choice. Actions that finish at once go through runVarAction;
// the description and the reference need a further dialog, so they are awaited here.
QCoro::Task<void> ProjectEditor::showVarMenu(VarDraft* v, QWidget* anchor) {
    QPointer<ProjectEditor> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<VeltoMenuItem<QString>> items;
    for (const QString& value : varMenuValues(*v)) {
        if (value == QLatin1String("secret"))
            items.append({value, l10n.pick("Secret", "机密"), VeltoIcons::lock, false});
        else if (value == QLatin1String("desc"))
            items.append({value, l10n.pick("Description…", "说明…"), VeltoIcons::edit, false});
        else if (value == QLatin1String("share"))
            items.append({value, l10n.pick("Share across all environments", "设为所有环境共用"),
                          std::nullopt, true});
        else if (value == QLatin1String("own"))
            items.append({value, l10n.pick("Make specific to this environment", "改为本环境专有"),
                          std::nullopt, true});
        else if (value == QLatin1String("clear"))
            items.append({value, l10n.pick("Clear value for this environment", "清除本环境的值"),
                          std::nullopt, false});
        else if (value == QLatin1String("ref"))
            items.append({value, l10n.pick("Use a field of another item…", "引用其他条目的字段…"),
                          VeltoIcons::attach, true});
        else if (value == QLatin1String("delete"))
            items.append({value, l10n.pick("Delete", "删除"), VeltoIcons::trash, true});
    }
    VeltoMenuOptions<QString> options;
    options.minWidth = 200;
    options.checkedValues = v->secret ? QList<QString>{QStringLiteral("secret")} : QList<QString>{};
    auto menu = showVeltoMenu<QString>(anchor, this, items, options);
    const std::optional<QString> chosen = co_await menu;
    // The event loop has run while the menu was open, so the editor or its controller may be gone.
    // Closing the menu without a choice ends here too.
    if (!chosen || !self || !_controller)
        co_return;
    // The variable may have gone while the menu was open (a reload).
    bool present = false;
    for (const auto& d : _controller->variables())
        present = present || d.get() == v;
    if (!present)
        co_return;
    runVarAction(v, *chosen);
    if (*chosen == QLatin1String("desc") && self)
        co_await editDescription(v);
    if (*chosen == QLatin1String("ref") && self && _vault) {
        auto pick = pickProjectReference(this, *_vault, currentStage());
        const std::optional<VariableValue> reference = co_await pick;
        if (!reference || !self || !_controller)
            co_return;
        // The picker was a second wait, so the variable is looked up again by address, and the
        // reference is dropped if it is no longer there.
        for (const auto& d : _controller->variables())
            if (d.get() == v)
                setReference(v, *reference);
    }
}

// Applies one menu action to the draft. The slot is looked up afresh, and each case repeats its
// condition, so an action that no longer fits changes nothing and merely redraws the rows.
void ProjectEditor::runVarAction(VarDraft* v, const QString& value) {
    const std::optional<QString> stage = currentStage();
    const ShownValue shown = shownValueFor(*v, stage);
    if (value == QLatin1String("secret")) {
        v->secret = !v->secret;
    } else if (value == QLatin1String("share") && stage && shown.slot && !shown.shared) {
        // Sharing replaces any earlier shared value. If development holds "a" and the shared slot
        // holds "b", sharing from development drops "b" and makes "a" the shared one. The slots
        // are collected first because removing them inside the loop would change the list being
        // walked.
        std::vector<ValDraft*> stageless;
        for (const auto& s : v->values)
            if (!s->stage && s.get() != shown.slot)
                stageless.push_back(s.get());
        for (ValDraft* s : stageless)
            v->removeSlot(s);
        shown.slot->stage.reset();
    } else if (value == QLatin1String("own") && stage && shown.slot && shown.shared) {
        // Gives this environment a slot of its own that starts with the shared text. The shared
        // slot stays for the other environments.
        v->addSlot(stage, shown.slot->value->text());
    } else if (value == QLatin1String("clear") && shown.slot && !shown.shared) {
        v->removeSlot(shown.slot);
    } else if (value == QLatin1String("delete")) {
        _controller->removeVariable(v);
        return;  // the controller's notice rebuilds the rows
    } else if (value == QLatin1String("desc") || value == QLatin1String("ref")) {
        // Nothing has changed yet; showVarMenu goes on with the dialog for these two.
        return;
    }
    _refreshRows(true);
}

// Makes the variable take its value from a field of another item. Only the environment's own slot
// is overwritten: if a shared value is showing or none is set, a new slot is added for the current
// stage, so the other environments keep theirs.
void ProjectEditor::setReference(VarDraft* v, const VariableValue& reference) {
    const std::optional<QString> stage = currentStage();
    const ShownValue shown = shownValueFor(*v, stage);
    ValDraft* slot = shown.slot && !shown.shared ? shown.slot : v->addSlot(stage);
    VariableValue stored = reference;
    // The slot decides which environment the reference applies to, whatever stage came with it.
    stored.stage = slot->stage;
    slot->storedReference = stored;
    // The text must be empty for the hint to be visible, and the hint is where _valueCell names
    // the item the value comes from.
    slot->value->clear();
    _refreshRows(true);
}

// Lets the user edit the description in a dialog and returns once that is closed. Enter and "Done"
// both just dismiss it; there is no separate saving step and no way to take the text back.
QCoro::Task<void> ProjectEditor::editDescription(VarDraft* v) {
    QPointer<ProjectEditor> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* overlay = new DescriptionOverlay(this);
    // The handlers below hold this guarded pointer, so a late press after the overlay is gone does
    // nothing.
    QPointer<DescriptionOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new VeltoLabel(l10n.pick("Description", "说明"), &VeltoText::cardTitle));
    VeltoInputOptions o;
    o.controller = v->description;
    o.hint = l10n.pick("Description (optional)", "说明(可选)");
    o.textCapitalization = VeltoTextCapitalization::sentences;
    o.autocorrect = true;
    o.autofocus = true;
    o.onSubmitted = [guard](const QString&) {
        if (guard)
            guard->dismiss();
    };
    auto* input = new VeltoInput(o);
    input->setObjectName(QStringLiteral("projectVarDescription"));
    input->setAccessibleName(l10n.pick("Description", "说明"));
    col->addWidget(input);
    auto* done = new VeltoButton(l10n.pick("Done", "完成"), [guard] {
        if (guard)
            guard->dismiss();
    });
    done->setObjectName(QStringLiteral("projectVarDescriptionDone"));
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({done}), 280, 428));
    auto pending = overlay->result();
    co_await pending;
    // Whatever was typed stays: the input edits the description itself.
    if (self)
        _refreshRows(true);
}

// Reacts only when the width crosses the limit, since rebuilding at every step of a drag would
// replace the inputs again and again.
void ProjectEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = event->size().width() < kNarrowBelow;
    if (narrow == _narrow)
        return;
    _narrow = narrow;
    // Laid out again after this resize is done (a rebuild inside it would fight the layout).
    QTimer::singleShot(0, this, [this] {
        // The environment is the same as before, so without this the fields would keep their old
        // arrangement.
        _fieldsFor = nullptr;
        _refreshEnvFields();
        _refreshHeader();
        _refreshRows(true);
    });
}

// Labels are fixed when the widgets are made, so another language needs a full rebuild. It waits
// for the event loop, and having the editor as the timer's context cancels it if the editor is
// destroyed first.
void ProjectEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { _build(); });
}

}  // namespace tessaro::ui
