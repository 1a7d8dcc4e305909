/*
 * Shows the form for one vault item and keeps it in step with a shared draft. Inputs write each
 * change into the draft, and changes of structure, such as a new custom field or a picked date,
 * alter the draft and build the form again from it. An existing item opens from its summary;
 * loadDetail() then brings the full item, and until that has arrived a save is refused. Saving,
 * leaving and trashing are coroutines that check a shared alive flag after waiting, because the
 * page may be gone by then. They end in close(), which tells the host.
 */
#include "vault_ui/editor/item_edit_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/editor_save.h"
#include "vault_ui/editor/generator_popover.h"
#include "vault_ui/editor/reminder_frequency_sheet.h"
#include "vault_ui/editor/totp_scan.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/projects/project_detail_section.h"
#include "vault_ui/projects/project_editor.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/date_picker.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/nudges.h"
#include "vault_ui/utils/reminder_labels.h"

namespace tessaro::ui {

namespace {

// The placeholder follows the item's kind in both languages; a value outside the listed kinds
// gives an empty one.
QString titlePlaceholder(const AppLocalizations& l, ItemKind kind) {
    switch (kind) {
        case ItemKind::login:
            return l.pick("e.g. Google / GitHub", "如:百度账号 / GitHub");
        case ItemKind::password:
            return l.pick("e.g. Wi-Fi password / DB root", "如:WiFi 密码 / 数据库 root");
        case ItemKind::secureNote:
            return l.pick("e.g. Server runbook", "如:服务器开关机流程");
        case ItemKind::creditCard:
            return l.pick("e.g. ICBC Platinum Card", "如:工行白金卡");
        case ItemKind::identity:
            return l.pick("e.g. My personal ID", "如:本人身份信息");
        case ItemKind::wifi:
            return l.pick("e.g. Home 5G Wi-Fi", "如:家里 5G 网络");
        case ItemKind::apiToken:
            return l.pick("e.g. OpenAI API", "如:OpenAI API");
        case ItemKind::database:
            return l.pick("e.g. Orders MySQL", "如:订单库 MySQL");
        case ItemKind::server:
            return l.pick("e.g. Production Linux host", "如:生产 Linux 主机");
        case ItemKind::sshKey:
            return l.pick("e.g. GitHub deploy key", "如:GitHub 部署密钥");
        case ItemKind::softwareLicense:
            return l.pick("e.g. Photoshop 2026", "如:Photoshop 2026");
        case ItemKind::bankAccount:
            return l.pick("e.g. CMB Debit Card", "如:招商银行 储蓄卡");
        case ItemKind::passport:
            return l.pick("e.g. Passport", "如:中华人民共和国 普通护照");
        case ItemKind::driverLicense:
            return l.pick("e.g. CA Driver License", "如:北京市 C1 驾照");
        case ItemKind::emailAccount:
            return l.pick("e.g. Work email IMAP", "如:工作邮箱 IMAP");
        case ItemKind::membership:
            return l.pick("e.g. Costco membership", "如:山姆会员");
        case ItemKind::rewardProgram:
            return l.pick("e.g. Marriott Bonvoy", "如:国航凤凰知音");
        case ItemKind::customItem:
            return l.pick("e.g. Car plate / key tag", "如:车牌 / 钥匙编号");
        case ItemKind::project:
            return l.pick("e.g. marlop / Order system", "如:marlop / 订单系统");
    }
    return {};
}

QString usernamePlaceholder(const AppLocalizations& l, ItemKind kind) {
    if (kind == ItemKind::database || kind == ItemKind::server)
        return "root / admin";
    if (kind == ItemKind::emailAccount)
        return "name@example.com";
    return l.pick("Username / email / phone", "用户名 / 邮箱 / 手机号");
}

QString customPlaceholder(const AppLocalizations& l, CustomFieldType t) {
    switch (t) {
        case CustomFieldType::text:
            return l.pick("Text", "文本");
        case CustomFieldType::password:
            return l.pick("Type, or use the gear", "输入,或点齿轮生成");
        case CustomFieldType::email:
            return "name@example.com";
        case CustomFieldType::url:
            return "https://example.com";
        case CustomFieldType::phone:
            return l.pick("+1 415 555 0100", "+86 138 0000 0000");
        case CustomFieldType::date:
            return "YYYY-MM-DD";
        case CustomFieldType::otp:
            return l.pick("otpauth://totp/... or base32 secret",
                          "otpauth://totp/... 或 base32 secret");
        case CustomFieldType::file:
            return l.pick("Attachment ID", "附件 ID");
        case CustomFieldType::concealed:
            return l.pick("Concealed text (masked by default)", "隐藏文本(默认遮罩)");
        case CustomFieldType::multiline:
            return l.pick("Multi-line text", "多行文本");
    }
    return {};
}

VeltoIcons customTypeIcon(CustomFieldType t) {
    switch (t) {
        case CustomFieldType::text:
            return VeltoIcons::text;
        case CustomFieldType::password:
            return VeltoIcons::lock;
        case CustomFieldType::email:
            return VeltoIcons::mail;
        case CustomFieldType::url:
            return VeltoIcons::globe;
        case CustomFieldType::phone:
            return VeltoIcons::identity;
        case CustomFieldType::date:
            return VeltoIcons::clock;
        case CustomFieldType::otp:
            return VeltoIcons::qr;
        case CustomFieldType::file:
            return VeltoIcons::attach;
        case CustomFieldType::concealed:
            return VeltoIcons::lock;
        case CustomFieldType::multiline:
            return VeltoIcons::note;
    }
    return VeltoIcons::text;
}

// A frameless input whose handler sees every change of its text, typed or set.
// The name line of a custom field: the move and delete buttons at its right end, the type
// picker before them and the name in the rest. The name keeps the room its text needs before
// the type's label is shortened, so a name stays whole beside a long type in a narrow pane;
// every row's picker and buttons end at the same places.
class CustomFieldNameLine : public QWidget {
public:
    explicit CustomFieldNameLine(QWidget* parent) : QWidget(parent) {}

    // The line has no layout: place() sets the parts' geometry in this widget's coordinates, so
    // they have to be its children. The split depends on how long the name is, so each change of
    // the text runs it again.
    void setParts(VeltoInput* name, QWidget* type, QList<QWidget*> buttons) {
        _name = name;
        _type = type;
        _buttons = std::move(buttons);
        if (QLineEdit* line = _name->lineEdit())
            connect(line, &QLineEdit::textChanged, this, [this] { place(); });
        place();
    }

    QSize sizeHint() const override { return measure(false); }
    QSize minimumSizeHint() const override { return measure(true); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
    // Without a layout of its own, the widget gets this event when a child's size hint changes,
    // for instance after a new font. Nothing else would move the parts then.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

private:
    static constexpr int kGap = 6;
    // Between the icon buttons, whose own padding already parts their icons.
    static constexpr int kButtonGap = 2;

    // The width the name's text (or, while empty, its placeholder) takes in the input.
    int nameNeed() const {
        QLineEdit* line = _name ? _name->lineEdit() : nullptr;
        if (line == nullptr)
            return 0;
        // An empty name still needs room for its placeholder, so the hint isn't cut off in a new
        // row.
        const QString text = line->text().isEmpty() ? line->placeholderText() : line->text();
        return QFontMetrics(line->font()).horizontalAdvance(text) + 6;
    }

    // Adds up the widths with the gaps that place() uses. A name of 100, a type of 60 and three
    // buttons of 24 give 100 + 6 + 60 + 6 + 24 + 2 + 24 + 2 + 24 = 248. The minimum shrinks the
    // name and the type, not the buttons, and the height is the tallest part's in both cases.
    QSize measure(bool minimum) const {
        if (_name == nullptr || _type == nullptr)
            return {0, 0};
        int w = (minimum ? _name->minimumSizeHint() : _name->sizeHint()).width() + kGap +
                (minimum ? _type->minimumSizeHint() : _type->sizeHint()).width();
        int h = std::max(_name->sizeHint().height(), _type->sizeHint().height());
        for (QWidget* b : _buttons) {
            w += (b == _buttons.first() ? kGap : kButtonGap) + b->sizeHint().width();
            h = std::max(h, b->sizeHint().height());
        }
        return {w, h};
    }

    // Gives the buttons their width from the right, then shares the rest. At 300 px with three
    // buttons of 24, x ends at 222 and the room is 222 + 2 - 6 - 6 = 212. A name needing 150
    // beside a type of 80 is too much, so the type shrinks to 62, or to its minimum if that is
    // larger, and the name gets what remains.
    void place() {
        if (_name == nullptr || _type == nullptr)
            return;
        const int h = height();
        // Centres a part vertically at its preferred height. The width is held at zero or more,
        // since a very narrow line can leave a negative remainder.
        const auto put = [h](QWidget* w, int x, int width) {
            const int wh = std::min(h, w->sizeHint().height());
            w->setGeometry(x, (h - wh) / 2, std::max(width, 0), wh);
        };
        int x = width();
        // Walks backwards because x moves from the right edge to the left; the first button in the
        // list ends up leftmost.
        for (auto it = _buttons.crbegin(); it != _buttons.crend(); ++it) {
            const int bw = (*it)->sizeHint().width();
            x -= bw;
            put(*it, x, bw);
            x -= kButtonGap;
        }
        // The room left for the name and the type.
        const int room = x + kButtonGap - (_buttons.isEmpty() ? 0 : kGap) - kGap;
        const int typeFull = _type->sizeHint().width();
        // Guards against a minimum hint above the full one, which would otherwise widen the type
        // when it should shrink.
        const int typeLeast = std::min(typeFull, _type->minimumSizeHint().width());
        int typeWidth = typeFull;
        if (nameNeed() + typeFull > room)
            typeWidth = std::max(typeLeast, room - nameNeed());
        const int nameWidth = std::max(room - typeWidth, 0);
        put(_name, 0, nameWidth);
        put(_type, nameWidth + kGap, typeWidth);
    }

    QPointer<VeltoInput> _name;
    QPointer<QWidget> _type;
    QList<QWidget*> _buttons;
};

// Creates an input and moves its change handler to the controller's signal. That way text set by
// code, such as a generated password or a scanned key, reaches the draft just like typing does.
// The empty handler left behind keeps the input editable. The connection has the input as its
// context, so it ends with the input.
VeltoInput* bareInput(VeltoInputOptions o, const QString& name, QWidget* parent) {
    o.bare = true;
    o.autocorrect = false;
    std::function<void(const QString&)> handler = o.onChanged;
    o.onChanged = [](const QString&) {};  // editable; the controller reports the change
    auto* input = new VeltoInput(o, parent);
    input->setObjectName(name);
    if (handler)
        QObject::connect(input->controller(), &VeltoTextController::textChanged, input, handler);
    return input;
}

// Shortens a complete date for display: "3" and "2027" become "03/27". Anything that isn't a month
// from 1 to 12 with a whole-number year is shown as stored, so "13" and "2027" give "13/2027" and
// a lone year gives "/2027". The draft's values are not touched.
QString monthYearText(const QString& month, const QString& year) {
    const QString m = month.trimmed();
    const QString y = year.trimmed();
    if (m.isEmpty() && y.isEmpty())
        return {};
    bool okM = false;
    bool okY = false;
    const int mi = m.toInt(&okM);
    const int yi = y.toInt(&okY);
    if (okM && okY && mi >= 1 && mi <= 12)
        return QStringLiteral("%1/%2")
            .arg(mi, 2, 10, QLatin1Char('0'))
            .arg(((yi % 100) + 100) % 100, 2, 10, QLatin1Char('0'));
    return m + "/" + y;
}

}  // namespace

// Prepares the draft, then the header and the form, and leaves whatever needs a finished page to a
// zero timer. The draft must exist before buildHeader() and rebuildForm(), since both read its
// kind and its state.
ItemEditPage::ItemEditPage(state::ProviderContainer& ref, Options options, QWidget* parent)
    : QWidget(parent), _ref(ref), _options(std::move(options)) {
    setObjectName(QStringLiteral("itemEditPage"));
    setFocusPolicy(Qt::StrongFocus);
    const QDateTime now = QDateTime::currentDateTime();
    auto vault = _ref.notifier(vaultServiceProvider);
    bool smartPasted = false;
    bool customPrefilled = false;
    std::optional<int> projectVariables;
    if (!_options.itemId) {
        _draft = std::make_shared<EditorDraft>(
            EditorDraft::forNew(_options.newKind.value_or(ItemKind::login), now));
        // One-shot hand-overs from other screens; a prefill for another kind stays waiting.
        const ItemKind kind = _draft->kind();
        if (kind == ItemKind::login || kind == ItemKind::wifi) {
            // The prefill is read here and cleared in the timer below, after it has gone into the
            // draft. The flag remembers that it was used, so a prefill nobody took is not cleared.
            if (const auto prefill = _ref.read(pendingSmartPastePrefillProvider)) {
                _draft->applySmartPaste(*prefill);
                smartPasted = true;
            }
        } else if (kind == ItemKind::project) {
            // The controller holds the project while it is edited. For a new item it starts from
            // the draft's own project and can be used at once.
            _project =
                std::make_unique<ProjectEditorController>(_draft->project.value_or(ProjectData{}));
            // The draft of a new item follows the project's shape (it tells whether it changed).
            connect(_project.get(), &ProjectEditorController::changed, this,
                    [this] { _draft->project = _project->snapshot(); });
            if (const auto prefill = _ref.read(pendingSmartPasteProjectPrefillProvider))
                projectVariables = _project->addVariablesFromEnv(prefill->vars);
        } else if (kind == ItemKind::customItem) {
            const auto prefill = _ref.read(pendingCustomItemPrefillProvider);
            if (prefill && !prefill->isEmpty()) {
                _draft->applyCustomPrefill(*prefill);
                customPrefilled = true;
            }
        }
    } else {
        // The summary is enough to show the form straight away. If the vault doesn't know the id,
        // a login template carrying that id stands in, so that loadDetail() still asks for the
        // right item.
        std::optional<VaultItem> summary = vault->get(*_options.itemId);
        if (!summary) {
            VaultItem fallback = newItemTemplate(ItemKind::login, now);
            fallback.id = *_options.itemId;
            fallback.title = AppLocalizations::maybeOf(parent)
                                 ? AppLocalizations::of(parent).pick("New item", "新建条目")
                                 : QStringLiteral("New item");
            summary = fallback;
        }
        _draft = std::make_shared<EditorDraft>(EditorDraft::forExisting(*summary));
        // Starts empty and is filled by loadDetail(). Until then its content says nothing about
        // the stored project, which is why save() and confirmExit() look at detailLoaded() before
        // they use it.
        if (_draft->kind() == ItemKind::project)
            _project = std::make_unique<ProjectEditorController>(ProjectData{});
        // The wish to scroll to a section is copied into the page, as the providers are cleared
        // below before the detail arrives and the scrolling happens.
        _focusReminder = _ref.read(reminderFocusItemProvider) == _options.itemId;
        _focusExpiry = _ref.read(expiryFocusItemProvider) == _options.itemId;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = buildHeader();
    column->addWidget(_header);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("itemEditScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    column->addWidget(_scroll, 1);
    rebuildForm();

    // Runs once the event loop turns, when the constructor has returned. The order matters little
    // between the blocks, but loading has to wait until the form exists, because it ends by
    // rebuilding it.
    QTimer::singleShot(
        0, this, [this, alive = _alive, smartPasted, customPrefilled, projectVariables] {
            if (!*alive)
                return;
            if (smartPasted) {
                _ref.set(pendingSmartPastePrefillProvider, std::optional<SmartPastePrefill>());
                ToastManager::show(this, AppLocalizations::of(this).pick(
                                             "Filled in automatically — review, then save",
                                             "已自动填好,请核对后保存"));
            }
            if (customPrefilled)
                _ref.set(pendingCustomItemPrefillProvider, std::optional<CustomItemPrefill>());
            if (projectVariables) {
                _ref.set(pendingSmartPasteProjectPrefillProvider,
                         std::optional<SmartPasteProjectPrefill>());
                const QString n = QString::number(*projectVariables);
                ToastManager::show(
                    this,
                    AppLocalizations::of(this).pick(
                        n + QStringLiteral(" variables recognized, placed in \"shared by all "
                                           "environments\"; switch environment above to scope "
                                           "them"),
                        QStringLiteral("已识别 ") + n +
                            QStringLiteral(
                                " 个变量,放在「所有环境共用」;要分环境请在上面切换环境后填")));
            }
            // Both requests are cleared together, so that opening the same item again later starts
            // at the top of the form.
            if (_focusReminder || _focusExpiry) {
                _ref.set(reminderFocusItemProvider, std::optional<QString>());
                _ref.set(expiryFocusItemProvider, std::optional<QString>());
            }
            if (!_draft->isNew())
                (void)loadDetail();
            // The page takes the focus itself so that its key handler hears Escape and the save
            // shortcut before the user has clicked into a field.
            setFocus();
        });
}

// Coroutines hold their own reference to this flag, so it can still be read after the page is
// gone. Clearing it here tells them to stop before they touch a member.
ItemEditPage::~ItemEditPage() {
    *_alive = false;
}

// Makes a complete new header from the draft. It is called at construction and after a change of
// language, and each call points _saveButton at the new button, so the loading state must be
// applied again afterwards.
QWidget* ItemEditPage::buildHeader() {
    // The language is looked up from the parent where there is one, since the page may not yet
    // have its place in the window.
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("itemEditHeader"));
    bar->setFixedHeight(50);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(new VeltoIcon(itemKindIcon(_draft->kind()), 14, {}, bar), 0, Qt::AlignVCenter);
    auto* kindName = new VeltoLabel(
        itemKindLabel(l, _draft->kind()),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, bar);
    kindName->setObjectName(QStringLiteral("itemEditKind"));
    kindName->setMaxLines(1);
    row->addWidget(kindName, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* cancel = new VeltoButton(
        l.pick("Cancel", "取消"), [this] { (void)maybePop(); },
        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm}, bar);
    cancel->setObjectName(QStringLiteral("itemEditCancel"));
    row->addWidget(cancel);
    _saveButton = new VeltoButton(
        _draft->isNew() ? l.pick("Create", "创建") : l.pick("Save changes", "保存更改"),
        [this] { (void)saveAndClose(); },
        {.variant = VeltoButtonVariant::primary,
         .size = VeltoButtonSize::sm,
         .leadingIcon = VeltoIcons::check},
        bar);
    _saveButton->setObjectName(QStringLiteral("itemEditSave"));
    row->addWidget(_saveButton);
    return bar;
}

void ItemEditPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The header and the form are texts of the window's language: both are made again from the
    // draft once the change has visited every widget (a routed editor outlives the switch).
    if (event->type() != QEvent::LanguageChange)
        return;
    // Waits for the next turn of the event loop; replacing widgets while the event is still being
    // sent round would change the tree under it.
    QTimer::singleShot(0, this, [this] {
        QWidget* header = buildHeader();
        // replaceWidget() hands back the layout item of the old header, which belongs to the
        // caller and is deleted here. The old header widget is not part of that item and is hidden
        // and released separately.
        delete layout()->replaceWidget(_header, header);
        _header->hide();
        _header->deleteLater();
        _header = header;
        // The new button knows nothing of a save that may be running, so its loading state is set
        // from _saving.
        updateHeader();
        rebuildForm();
    });
}

void ItemEditPage::updateHeader() {
    if (_saveButton)
        _saveButton->setLoading(_saving);
}

// Replaces the form with one built from the draft. This loses no typing because the inputs have
// already written it there. Widgets of the old form must not be used after this call; callbacks
// that may run later hold guarded pointers or look the widget up again.
void ItemEditPage::rebuildForm() {
    const int scrollY = _scroll->verticalScrollBar()->value();
    // The old form is released later, not at once, for two reasons. The call often comes from a
    // button or field inside it, which has to finish its own handler, and the project editor is
    // still its child until buildForm() moves it to the new form.
    QWidget* old = _scroll->takeWidget();
    if (old)
        old->deleteLater();
    _form = buildForm();
    _scroll->setWidget(_form);
    // The new form has no height yet, so the scroll bar would cut the old position down to its
    // present range. One turn later the layout has been done and the value can be put back.
    QTimer::singleShot(0, _scroll, [s = QPointer<QScrollArea>(_scroll), scrollY] {
        if (s)
            s->verticalScrollBar()->setValue(scrollY);
    });
}

// Lays the sections out in one column: title, project, save error, fields with notes, tags,
// reminder, attachments and the trash button. Errors of the last save are read from the members,
// so a rebuild after a failed save is what makes them visible.
QWidget* ItemEditPage::buildForm() {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    const ItemKind kind = _draft->kind();
    auto* outer = new QWidget(_scroll);  // inside the window from the start: its language is found
    outer->setObjectName(QStringLiteral("itemEditForm"));
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(20, 16, 20, 32);
    auto* content = new QWidget(outer);
    // Keeps lines readable in a wide window; the content fills narrower ones.
    content->setMaximumWidth(720);
    centre->addStretch(0);
    centre->addWidget(content, 1);
    centre->addStretch(0);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Header: icon, title, and the kind (or the title error) under it.
    auto* head = new QWidget(content);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    headRow->addWidget(new CategoryIcon(categoryKeyOf(kind), 48, 12, head), 0, Qt::AlignTop);
    auto* titleCol = new QVBoxLayout;
    VeltoInputOptions titleOpts;
    titleOpts.initialValue = _draft->title;
    titleOpts.hint = titlePlaceholder(l, kind);
    titleOpts.large = true;
    titleOpts.error = _titleError.has_value();
    titleOpts.textCapitalization = VeltoTextCapitalization::words;
    auto* title = bareInput(titleOpts, QStringLiteral("itemEditTitle"), head);
    title->setAccessibleName(l.pick("Title", "标题"));
    auto* under = new VeltoLabel(
        _titleError.value_or(itemKindLabel(l, kind)),
        [err = _titleError.has_value()](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(err ? c.danger : c.textSecondary);
        },
        head);
    under->setObjectName(QStringLiteral("itemEditTitleLine"));
    // Writes the title to the draft, takes back its error and offers to spread a pasted block over
    // several fields. The handler works on the existing widgets instead of rebuilding, because a
    // rebuild on each keystroke would take the focus and the cursor away.
    QObject::connect(title->controller(), &VeltoTextController::textChanged, title,
                     [this, title, under, l10n = &l](const QString& text) {
                         QString t = text;
                         // A pasted title may hold line breaks, and a title is one line. Setting
                         // the cleaned text sends the signal again, so this call returns and the
                         // next one, with no breaks left, does the work.
                         if (t.contains('\n') || t.contains('\r')) {
                             t.remove('\n');
                             t.remove('\r');
                             title->setText(t);
                             return;
                         }
                         _draft->title = t;
                         // The error goes at the first edit and the line under the title shows the
                         // kind again. Whether the new title is acceptable is decided at the next
                         // save.
                         if (_titleError) {
                             _titleError.reset();
                             title->setError(false);
                             under->setText(itemKindLabel(*l10n, _draft->kind()));
                         }
                         (void)maybeExpandPastedBlob(t, title, &EditorDraft::title);
                     });
    titleCol->addWidget(title);
    titleCol->addWidget(under);
    headRow->addLayout(titleCol, 1);
    col->addWidget(head);
    // The project editor keeps its own state, so it is carried over from form to form; addWidget()
    // below gives it the new parent. It stays disabled until the detail has arrived, because
    // loading would replace whatever had been typed.
    if (_project) {
        // Made once; it waits for the stored project before it takes any typing.
        if (!_projectView)
            _projectView = new ProjectEditor(
                _project.get(), projectEditorInitialStage(_ref, _draft->original().id), content);
        _projectView->setVault(&_ref);
        _projectView->setEnabled(_draft->detailLoaded());
        col->addWidget(_projectView);
    }

    // Stays in the form after the toast has gone, until the next save sets or clears it.
    if (_saveError) {
        auto* err = new VeltoLabel(
            *_saveError,
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
            content);
        err->setObjectName(QStringLiteral("itemEditSaveError"));
        err->setWrap(true);
        col->addWidget(err);
    }

    // Kept as a local function because its place depends on the kind: a secure note has its text
    // first, with 10 to 40 lines, while other kinds have it after the fields, with 3 to 16.
    auto notesSection = [&] {
        col->addWidget(new VeltoFieldSectionHeader(l.pick("Notes", "备注"), nullptr, content));
        VeltoInputOptions o;
        o.initialValue = _draft->notes;
        o.hint = l.pick("Notes — any Markdown or plain text",
                        "此处为备注开头 — 任意 Markdown / 多行说明");
        o.keyboardType = VeltoKeyboardType::multiline;
        const bool note = kind == ItemKind::secureNote;
        o.minLines = note ? 10 : 3;
        o.maxLines = note ? 40 : 16;
        o.onChanged = [this](const QString& t) { _draft->notes = t; };
        auto* notes = bareInput(o, QStringLiteral("itemEditNotes"), content);
        notes->setAccessibleName(l.pick("Notes", "备注"));
        col->addWidget(
            new VeltoFieldGroup({new VeltoFieldCell({.child = notes}, content)}, content));
    };
    if (kind == ItemKind::secureNote)
        notesSection();
    col->addWidget(new VeltoFieldGroup(fieldCells(content), content));
    if (kind != ItemKind::secureNote)
        notesSection();
    col->addWidget(tagsSection(content));
    // Remembered anew with each build, as loadDetail() scrolls to this widget when the page was
    // opened for its reminder.
    _reminderAnchor = reminderSection(content);
    col->addWidget(_reminderAnchor);
    // Attachments need a stored item and its full detail, so the section appears with the rebuild
    // at the end of loadDetail().
    if (!_draft->isNew() && _draft->detailLoaded())
        col->addWidget(new AttachmentsSection(_ref, _draft->original(), content));
    if (!_draft->isNew()) {
        auto* trash = new VeltoButton(
            l.pick("Move to Trash", "移到回收站"), [this] { (void)confirmTrash(); },
            {.variant = VeltoButtonVariant::ghost,
             .size = VeltoButtonSize::sm,
             .leadingIcon = VeltoIcons::trash,
             .destructive = true},
            content);
        trash->setObjectName(QStringLiteral("itemEditTrash"));
        col->addWidget(trash, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
    return outer;
}

// Collects the cells of the main group in order: user name, password, the kind's own fields,
// website and one-time password for a login, custom fields and the button that adds one. Each
// input starts from the draft and writes back to it.
QList<QWidget*> ItemEditPage::fieldCells(QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    const ItemKind kind = _draft->kind();
    QList<QWidget*> cells;
    if (itemShowsUsername(kind)) {
        VeltoInputOptions o;
        o.initialValue = _draft->username;
        o.hint = usernamePlaceholder(l, kind);
        o.keyboardType = VeltoKeyboardType::emailAddress;
        o.autofillHints = {"username"};
        auto* in = bareInput(o, QStringLiteral("itemEditUsername"), parent);
        // Like the title, the user name is a likely place to paste a whole login, so its text goes
        // through the same check. The member pointer tells that check which draft field to empty.
        QObject::connect(in->controller(), &VeltoTextController::textChanged, in,
                         [this, in](const QString& t) {
                             _draft->username = t;
                             (void)maybeExpandPastedBlob(t, in, &EditorDraft::username);
                         });
        in->setAccessibleName(itemUsernameLabel(l, kind));
        cells << new VeltoFieldCell({.label = itemUsernameLabel(l, kind), .child = in}, parent);
    }
    if (itemShowsPassword(kind)) {
        VeltoInputOptions o;
        o.initialValue = _draft->password;
        o.hint = l.pick("Type, or use the gear", "输入,或点齿轮生成");
        o.monospace = true;
        // _showPassword belongs to the page, so a password made visible stays visible when the
        // form is rebuilt.
        o.obscure = !_showPassword;
        // Made before the input because the change handler captures it. Its object name matters:
        // scheduleStrength() finds the holder by it when the score arrives, which may be after a
        // rebuild.
        auto* meter = new QWidget(parent);
        meter->setObjectName(QStringLiteral("itemEditStrength"));
        auto* ml = new QVBoxLayout(meter);
        ml->setContentsMargins(0, 4, 0, 0);
        ml->addWidget(new PasswordStrengthMeter(_strength, std::nullopt, {}, false, meter));
        meter->setVisible(!_draft->password.isEmpty());
        o.onChanged = [this, meter](const QString& t) {
            _draft->password = t;
            meter->setVisible(!t.isEmpty());
            scheduleStrength();
        };
        auto* in = bareInput(o, QStringLiteral("itemEditPassword"), parent);
        in->setAccessibleName(itemPasswordLabel(l, kind));
        auto* trailing = new QWidget(parent);
        auto* tr = new QHBoxLayout(trailing);
        tr->setContentsMargins(0, 0, 0, 0);
        tr->setSpacing(2);
        // The generator's panel can outlast this input when the form is rebuilt, so the callback
        // checks a guarded pointer. Setting the text goes through the controller, which updates
        // the draft and the strength as well.
        QPointer<VeltoInput> field(in);
        auto* gen = new PasswordGeneratorPopover(
            _ref, [this] { return _draft->password; },
            [field](const QString& value) {
                if (field)
                    field->setText(value);
            },
            trailing);
        gen->setObjectName(QStringLiteral("itemEditGenerate"));
        auto* eye =
            new VeltoIconButton(_showPassword ? VeltoIcons::eyeOff : VeltoIcons::eye, nullptr,
                                _showPassword ? l.pick("Hide password", "隐藏密码")
                                              : l.pick("Show password", "显示密码"),
                                28, trailing);
        eye->setObjectName(QStringLiteral("itemEditShowPassword"));
        // Switches the field in place, so the cursor stays where it was; the icon and the tooltip
        // are changed to describe the next press.
        eye->setOnPressed([this, in, eye, l10n = &l] {
            _showPassword = !_showPassword;
            in->setObscure(!_showPassword);
            eye->setIcon(_showPassword ? VeltoIcons::eyeOff : VeltoIcons::eye);
            eye->setTooltip(_showPassword ? l10n->pick("Hide password", "隐藏密码")
                                          : l10n->pick("Show password", "显示密码"));
        });
        tr->addWidget(gen);
        tr->addWidget(eye);
        cells << new VeltoFieldCell({.label = itemPasswordLabel(l, kind),
                                     .child = in,
                                     .trailing = trailing,
                                     .below = meter},
                                    parent);
    }
    for (const ItemFieldSpec& spec : itemFieldSpecs(kind))
        cells << extraCell(spec, parent);
    if (kind == ItemKind::login) {
        VeltoInputOptions o;
        o.initialValue = _draft->website;
        o.hint = QStringLiteral("https://example.com");
        o.keyboardType = VeltoKeyboardType::url;
        o.autofillHints = {"url"};
        auto* in = bareInput(o, QStringLiteral("itemEditWebsite"), parent);
        in->setAccessibleName(l.pick("Website", "网址"));
        auto* noUrl = new VeltoLabel(
            l.pick("No website detected — add one so autofill can work",
                   "没识别到网址 — 补上后登录时才能自动填充"),
            [](const VeltoColorScheme& c) {
                return VeltoText::caption(c).withColor(c.textSecondary);
            },
            parent);
        noUrl->setObjectName(QStringLiteral("itemEditNoUrlHint"));
        noUrl->setWrap(true);
        noUrl->setVisible(_draft->noUrlHint);
        auto* site = new VeltoFieldCell(
            {.label = l.pick("Website", "网址"), .child = in, .below = noUrl}, parent);
        QObject::connect(in->controller(), &VeltoTextController::textChanged, in,
                         [this, noUrl](const QString& t) {
                             _draft->website = t;
                             // Once an address has been typed the hint is gone for good, as the
                             // draft's flag is cleared too; emptying the field again doesn't bring
                             // it back.
                             if (_draft->noUrlHint && !t.trimmed().isEmpty()) {
                                 _draft->noUrlHint = false;
                                 noUrl->setVisible(false);
                             }
                         });
        cells << site;

        VeltoInputOptions t;
        t.initialValue = _draft->totp;
        t.hint = l.pick("Setup key or QR code", "粘贴密钥或扫描二维码");
        t.monospace = true;
        auto* totp = bareInput(t, QStringLiteral("itemEditTotp"), parent);
        totp->setAccessibleName(l.pick("One-Time Password", "一次性密码"));
        const QString hint = l.pick(
            "Enter the setup key or scan a QR code — codes are generated automatically after "
            "saving",
            "输入密钥或扫描二维码,保存后自动生成动态验证码");
        auto* scan =
            new VeltoIconButton(VeltoIcons::qr, nullptr, l.pick("Scan QR code", "扫描二维码"),
                                VeltoFieldMetrics::actionSize, parent);
        scan->setObjectName(QStringLiteral("itemEditScanQr"));
        auto* cell = new VeltoFieldCell({.label = l.pick("One-Time Password", "一次性密码"),
                                         .child = totp,
                                         .trailing = scan,
                                         .note = hint,
                                         .error = _totpError},
                                        parent);
        QObject::connect(totp->controller(), &VeltoTextController::textChanged, totp,
                         [this, cell](const QString& v) {
                             _draft->totp = v;
                             // As with the title, the error of the last save is dropped at the
                             // first edit, and the key is judged again at the next save.
                             if (_totpError) {
                                 _totpError.reset();
                                 cell->setError(std::nullopt);
                             }
                         });
        scan->setOnPressed([this, scan, totp, alive = _alive] {
            // The coroutine is a lambda without captures and gets what it needs as parameters.
            // Parameters are copied into the coroutine's frame and last until it ends, whereas
            // captures live in the lambda object, which is gone as soon as this handler returns.
            // The other pickers on this page follow the same pattern.
            auto run = [](ItemEditPage* self, QPointer<VeltoIconButton> anchor,
                          QPointer<VeltoInput> input,
                          std::shared_ptr<bool> alive) -> QCoro::Task<void> {
                auto pick = pickTotpFromQr(self, anchor);
                const std::optional<QString> uri = co_await pick;
                // Three things can have changed during the scan: nothing was found, the page
                // closed, or a rebuild replaced the input. In each case the result is dropped.
                if (uri && *alive && input)
                    input->setText(*uri);
            };
            (void)run(this, scan, totp, alive);
        });
        cells << cell;
    }
    for (qsizetype i = 0; i < _draft->customFields.size(); ++i)
        cells << customFieldRow(i, parent);
    auto* add = new VeltoButton(
        l.pick("Add field", "添加字段"),
        [this] {
            // The draft is changed first and the form then built from it; the new row exists only
            // through the rebuild.
            _draft->addCustomField();
            rebuildForm();
        },
        {.variant = VeltoButtonVariant::ghost,
         .size = VeltoButtonSize::sm,
         .leadingIcon = VeltoIcons::plus},
        parent);
    add->setObjectName(QStringLiteral("itemEditAddField"));
    std::optional<QString> caption;
    if (kind == ItemKind::customItem && _draft->customFields.isEmpty())
        caption = l.pick("Add the fields you need — text, secret, or date.",
                         "为这个条目添加你需要的字段 — 文本、密码、日期都可以。");
    cells << new VeltoFieldCell({.child = add, .note = caption}, parent);
    return cells;
}

// Makes the cell for one of the kind's own fields, in one of two shapes: a picker for dates, which
// rebuilds the form after a choice, or an input that writes to the draft as it is typed in. An
// error is looked up under the field's storage key, the same key that numericFieldErrors() uses.
QWidget* ItemEditPage::extraCell(const ItemFieldSpec& spec, QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    const QString key = spec.key;
    const std::optional<QString> note =
        spec.hint ? std::optional<QString>(spec.hint->in(l)) : std::nullopt;
    const std::optional<QString> error =
        _fieldErrors.contains(key) ? std::optional<QString>(_fieldErrors.value(key)) : std::nullopt;
    if (spec.input == ItemFieldInput::date || spec.input == ItemFieldInput::monthYear) {
        const bool monthYear = spec.input == ItemFieldInput::monthYear;
        // A month and year field reads two fixed keys of the draft and not its own; the other date
        // fields keep one ISO day under theirs.
        const QString text = monthYear ? monthYearText(_draft->extra("expiry_month").value_or(""),
                                                       _draft->extra("expiry_year").value_or(""))
                                       : _draft->extra(key).value_or("").trimmed();
        std::optional<QString> shown;
        if (!text.isEmpty()) {
            // Text that is no valid day is shown as it stands, so the user sees what is stored and
            // can replace it.
            const std::optional<QDate> d = monthYear ? std::nullopt : parseIsoDay(text);
            shown = d ? formatLocalDate(this, QDateTime(*d, QTime(0, 0))) : text;
        }
        const QString label = spec.label.in(l);
        auto* picker = new VeltoPickerField(
            shown, monthYear ? spec.placeholder.in(l) : l.pick("Choose a date", "选择到期日期"),
            [this, key, label, monthYear, alive = _alive] {
                auto run = [](ItemEditPage* self, QString key, QString label, bool monthYear,
                              std::shared_ptr<bool> alive) -> QCoro::Task<void> {
                    std::optional<QDate> initial;
                    if (monthYear) {
                        bool okM = false, okY = false;
                        const int m =
                            self->_draft->extra("expiry_month").value_or("").trimmed().toInt(&okM);
                        const int y =
                            self->_draft->extra("expiry_year").value_or("").trimmed().toInt(&okY);
                        // The picker opens on the first of the stored month. If either half is
                        // missing or the month is out of range it opens without a starting date.
                        if (okM && okY && m >= 1 && m <= 12)
                            initial = QDate(y, m, 1);
                    } else {
                        initial = parseIsoDay(self->_draft->extra(key).value_or(""));
                    }
                    auto pick = showVeltoDatePicker(self, initial, label,
                                                    {.allowPast = true, .monthYear = monthYear});
                    const std::optional<QDate> date = co_await pick;
                    if (!date || !*alive)
                        co_return;
                    if (monthYear) {
                        // Stored as plain numbers, so March 2027 is kept as "3" and "2027"; the
                        // leading zero and the short year appear in the display alone.
                        self->_draft->setExtra("expiry_month", QString::number(date->month()));
                        self->_draft->setExtra("expiry_year", QString::number(date->year()));
                    } else {
                        self->_draft->setExtra(key, isoDayText(*date));
                    }
                    // Only these fields are expiry dates that a reminder can follow. The sync
                    // comes before the rebuild so that the reminder section shows the new due
                    // date.
                    if (monthYear || key == QLatin1String("expires_at"))
                        self->_draft->syncReminderWithExpiry();
                    self->rebuildForm();
                };
                (void)run(this, key, label, monthYear, alive);
            },
            VeltoIcons::clock,
            [this, key, monthYear] {
                // Both halves are emptied together, as half a date would still count as text to
                // show.
                if (monthYear) {
                    _draft->setExtra("expiry_month", {});
                    _draft->setExtra("expiry_year", {});
                } else {
                    _draft->setExtra(key, {});
                }
                rebuildForm();
            },
            parent);
        picker->setObjectName(QStringLiteral("itemEditExtra_") + key);
        picker->setAccessibleName(label);
        // A date is a stop of the form's Tab order like every other field (Space or Return opens
        // its picker).
        picker->setFocusPolicy(Qt::TabFocus);
        auto* cell = new VeltoFieldCell(
            {.label = label, .child = picker, .note = note, .error = error}, parent);
        // The cell to scroll to when the page was opened for the expiry date.
        if (monthYear || key == QLatin1String("expires_at"))
            _expiryAnchor = cell;
        return cell;
    }
    VeltoInputOptions o;
    o.initialValue = _draft->extra(key).value_or("");
    o.hint = spec.placeholder.in(l);
    o.monospace = spec.monospace;
    const bool multiline = spec.input == ItemFieldInput::multiline;
    if (multiline) {
        o.keyboardType = VeltoKeyboardType::multiline;
        o.minLines = 3;
        o.maxLines = 10;
    }
    // The set of revealed keys belongs to the page and survives a rebuild. A secret of several
    // lines is shown openly and gets no eye button.
    const bool hidden = spec.secret && !multiline && !_revealedExtras.contains(key);
    o.obscure = hidden;
    o.onChanged = [this, key](const QString& t) { _draft->setExtra(key, t); };
    auto* in = bareInput(o, QStringLiteral("itemEditExtra_") + key, parent);
    in->setAccessibleName(spec.label.in(l));
    QWidget* trailing = nullptr;
    if (spec.secret && !multiline) {
        auto* eye = new VeltoIconButton(hidden ? VeltoIcons::eye : VeltoIcons::eyeOff, nullptr,
                                        hidden ? l.pick("Show", "显示") : l.pick("Hide", "隐藏"),
                                        28, parent);
        eye->setOnPressed([this, key, in, eye, l10n = &l] {
            // Worked out from the set at the time of the press, not from the state the button was
            // built with, so repeated presses alternate.
            const bool reveal = !_revealedExtras.contains(key);
            if (reveal)
                _revealedExtras.insert(key);
            else
                _revealedExtras.remove(key);
            in->setObscure(!reveal);
            eye->setIcon(reveal ? VeltoIcons::eyeOff : VeltoIcons::eye);
            eye->setTooltip(reveal ? l10n->pick("Hide", "隐藏") : l10n->pick("Show", "显示"));
        });
        trailing = eye;
    }
    return new VeltoFieldCell({.label = spec.label.in(l),
                               .child = in,
                               .trailing = trailing,
                               .note = note,
                               .error = error},
                              parent);
}

// Builds the two lines of a custom field: name, type and row buttons above, the value below.
// Callbacks refer to the field by its index, which holds for this form only; adding, moving and
// removing fields therefore rebuild the form, and callbacks that read or write the list directly
// check the index first.
QWidget* ItemEditPage::customFieldRow(qsizetype index, QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    // A reference into the draft's list, good while this method runs. The callbacks below must not
    // use it, since the list can change before they are called.
    EditableCustomField& row = _draft->customFields[index];
    auto* labelRow = new CustomFieldNameLine(parent);
    VeltoInputOptions n;
    n.initialValue = row.label;
    n.hint = l.pick("Field name", "字段名");
    // A late signal from a row of an old form could carry an index past the end after a removal;
    // the check drops it.
    n.onChanged = [this, index](const QString& t) {
        if (index < _draft->customFields.size())
            _draft->customFields[index].label = t;
    };
    auto* name = bareInput(n, QStringLiteral("itemEditCustomLabel_%1").arg(index), labelRow);
    name->setAccessibleName(l.pick("Field name", "字段名"));
    // A name longer than its room shows its beginning, not its end.
    if (QLineEdit* line = name->lineEdit())
        line->setCursorPosition(0);
    // The type: its name in the label style and the accent colour, then a small chevron. A
    // narrow pane shortens the name of the type (its tooltip names it whole) rather than the
    // field's name or the form's width.
    const QString typeName = customFieldTypeLabel(l, row.type);
    auto* face = new QWidget;
    auto* fl = new QHBoxLayout(face);
    fl->setContentsMargins(4, 0, 2, 0);
    fl->setSpacing(4);
    auto* typeLabel = new VeltoLabel(typeName, [](const VeltoColorScheme& c) {
        return VeltoFieldMetrics::labelStyle(c).withColor(c.accent).withWeight(500);
    });
    typeLabel->setObjectName(QStringLiteral("itemEditCustomTypeLabel_%1").arg(index));
    typeLabel->setWrap(false);
    typeLabel->setMaxLines(1);
    fl->addWidget(typeLabel, 1);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronDown, 10);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    fl->addWidget(chevron, 0, Qt::AlignVCenter);
    auto* type = new VeltoTapTarget(face, typeName, {}, true, typeName, labelRow);
    type->setObjectName(QStringLiteral("itemEditCustomType_%1").arg(index));
    type->setOnTap([this, index, type, l10n = &l, alive = _alive] {
        auto run = [](ItemEditPage* self, qsizetype index, QPointer<QWidget> anchor,
                      const AppLocalizations* l10n,
                      std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            QList<VeltoMenuItem<int>> items;
            // Counts through the enum from 0 to multiline, so the types must be numbered without
            // gaps and multiline must stay the last. A type added after it would be missing from
            // the menu.
            for (int t = 0; t <= static_cast<int>(CustomFieldType::multiline); ++t)
                items.push_back({t, customFieldTypeLabel(*l10n, CustomFieldType(t)),
                                 customTypeIcon(CustomFieldType(t))});
            VeltoMenuOptions<int> options;
            options.minWidth = 180;
            options.selected = static_cast<int>(self->_draft->customFields.value(index).type);
            auto menu = showVeltoMenu<int>(anchor, self, items, options);
            const std::optional<int> chosen = co_await menu;
            // The list can have become shorter while the menu was open, so the index is checked
            // again beside the alive flag.
            if (!chosen || !*alive || index >= self->_draft->customFields.size())
                co_return;
            // The value is kept when the type changes. The rebuild is needed because the type
            // decides the hint, the masking and which buttons stand beside the value.
            self->_draft->customFields[index].type = CustomFieldType(*chosen);
            self->rebuildForm();
        };
        (void)run(this, index, type, l10n, alive);
    });
    QList<QWidget*> buttons;
    // A target outside the range leaves the button without an action but still in place, so the
    // rows keep lining up. In a list of three, row 0 passes -1 for up and 2 for down, row 1 passes
    // 3 for down, and the last row passes -1.
    const auto moveButton = [&](VeltoIcons icon, const QString& tip, qsizetype to,
                                const QString& objName) {
        auto* b = new VeltoIconButton(icon, nullptr, tip, 24, labelRow);
        b->setObjectName(objName.arg(index));
        if (to >= 0 && to <= _draft->customFields.size())
            b->setOnPressed([this, index, to] {
                _draft->moveCustomField(index, to);
                rebuildForm();
            });
        buttons << b;
    };
    moveButton(VeltoIcons::chevronUp, l.pick("Move up", "上移"), index - 1,
               QStringLiteral("itemEditCustomUp_%1"));
    moveButton(VeltoIcons::chevronDown, l.pick("Move down", "下移"),
               index + 1 < _draft->customFields.size() ? index + 2 : -1,
               QStringLiteral("itemEditCustomDown_%1"));
    auto* remove = new VeltoIconButton(
        VeltoIcons::close,
        [this, index] {
            _draft->removeCustomField(index);
            rebuildForm();
        },
        l.pick("Delete", "删除"), 24, labelRow);
    remove->setDestructive(true);
    remove->setObjectName(QStringLiteral("itemEditCustomRemove_%1").arg(index));
    buttons << remove;
    labelRow->setParts(name, type, buttons);

    VeltoInputOptions v;
    v.initialValue = row.value;
    v.hint = customPlaceholder(l, row.type);
    v.monospace = row.type == CustomFieldType::password || row.type == CustomFieldType::otp;
    // A field is masked when its type hides values and the row is switched to hidden. The switch
    // is part of the draft, so it survives a rebuild.
    v.obscure = customFieldTypeHides(row.type) && row.obscured;
    if (row.type == CustomFieldType::multiline) {
        v.keyboardType = VeltoKeyboardType::multiline;
        v.minLines = 2;
        v.maxLines = 8;
    } else if (row.type == CustomFieldType::email) {
        v.keyboardType = VeltoKeyboardType::emailAddress;
    } else if (row.type == CustomFieldType::url) {
        v.keyboardType = VeltoKeyboardType::url;
    }
    v.onChanged = [this, index](const QString& t) {
        if (index < _draft->customFields.size())
            _draft->customFields[index].value = t;
    };
    auto* value = bareInput(v, QStringLiteral("itemEditCustomValue_%1").arg(index), parent);
    // The value is announced under the field's name as it was when the form was built, or under a
    // general one while the name is empty.
    value->setAccessibleName(row.label.isEmpty() ? l.pick("Field value", "字段值") : row.label);
    QWidget* trailing = nullptr;
    if (customFieldTypeHides(row.type)) {
        trailing = new QWidget(parent);
        auto* tr = new QHBoxLayout(trailing);
        tr->setContentsMargins(0, 0, 0, 0);
        tr->setSpacing(2);
        if (row.type == CustomFieldType::password) {
            QPointer<VeltoInput> field(value);
            auto* gen = new PasswordGeneratorPopover(
                _ref,
                [this, index] {
                    return index < _draft->customFields.size() ? _draft->customFields[index].value
                                                               : QString();
                },
                [field](const QString& v) {
                    if (field)
                        field->setText(v);
                },
                trailing);
            gen->setObjectName(QStringLiteral("itemEditCustomGenerate_%1").arg(index));
            tr->addWidget(gen);
        }
        auto* eye = new VeltoIconButton(
            row.obscured ? VeltoIcons::eye : VeltoIcons::eyeOff, nullptr,
            row.obscured ? l.pick("Show", "显示") : l.pick("Hide", "隐藏"), 28, trailing);
        eye->setObjectName(QStringLiteral("itemEditCustomEye_%1").arg(index));
        eye->setOnPressed([this, index, value, eye, l10n = &l] {
            if (index >= _draft->customFields.size())
                return;
            // Flips the flag in the draft and sets the widgets from the result, so the two can't
            // drift apart.
            bool& o = _draft->customFields[index].obscured;
            o = !o;
            value->setObscure(o);
            eye->setIcon(o ? VeltoIcons::eye : VeltoIcons::eyeOff);
            eye->setTooltip(o ? l10n->pick("Show", "显示") : l10n->pick("Hide", "隐藏"));
        });
        tr->addWidget(eye);
    }
    // The reveal and generate buttons stand beside the value only: the name line keeps the
    // cell's whole width, so the type picker and the move and delete buttons line up in every
    // row whatever its type.
    QWidget* child = value;
    if (trailing != nullptr) {
        child = new QWidget(parent);
        auto* vr = new QHBoxLayout(child);
        vr->setContentsMargins(0, 0, 0, 0);
        vr->setSpacing(8);
        // The input was made with the form as its parent, before it was known whether buttons
        // would stand beside it; here it moves into the shared row.
        value->setParent(child);
        vr->addWidget(value, 1);
        vr->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return new VeltoFieldCell({.labelRow = labelRow, .child = child}, parent);
}

// Shows each tag as a button that removes it, followed by the field for a new one. Removing goes
// by position, which is correct only for the list this form was built from, so each change
// rebuilds the form.
QWidget* ItemEditPage::tagsSection(QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new VeltoFieldSectionHeader(l.pick("Tags", "标签"), nullptr, box));
    auto* chips = new QWidget(box);
    auto* row = new QHBoxLayout(chips);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    for (qsizetype i = 0; i < _draft->tags.size(); ++i) {
        auto* chip = new VeltoButton(
            _draft->tags.at(i),
            [this, i] {
                _draft->removeTag(i);
                rebuildForm();
            },
            {.variant = VeltoButtonVariant::soft,
             .size = VeltoButtonSize::sm,
             .trailingIcon = VeltoIcons::close},
            chips);
        chip->setObjectName(QStringLiteral("itemEditTag_%1").arg(i));
        // Without this the chip would be announced by the tag's text alone, which doesn't say that
        // pressing it removes the tag.
        chip->setAccessibleName(l.pick("Remove tag ", "移除标签 ") + _draft->tags.at(i));
        row->addWidget(chip);
    }
    VeltoInputOptions o;
    o.hint = l.pick("New tag", "新标签");
    o.leadingIcon = VeltoIcons::plus;
    // The field's own text (it lives as long as the chips row): an input with neither a
    // controller nor a change handler is display-only and would take no typing.
    o.controller = new VeltoTextController(QString(), chips);
    o.onSubmitted = [this](const QString& t) {
        // The text is passed on as typed; what is accepted as a tag is up to the draft, and the
        // rebuild shows the outcome with an empty field.
        _draft->addTag(t);
        rebuildForm();
    };
    auto* add = new VeltoInput(o, chips);
    add->setObjectName(QStringLiteral("itemEditAddTag"));
    add->setAccessibleName(l.pick("Add tag", "添加标签"));
    add->setFixedWidth(140);
    row->addWidget(add);
    row->addStretch(1);
    col->addWidget(new VeltoFieldGroup({chips}, box));
    return box;
}

// Shows the reminder as a choice of three with the cells that belong to the chosen kind. The
// section reads the draft's reminder while it is built, and its callbacks go through the draft
// again, since the choice may have changed it by then.
QWidget* ItemEditPage::reminderSection(QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    ReminderDraft& r = _draft->reminder;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("itemEditReminder"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new VeltoFieldSectionHeader(l.pick("Reminder", "提醒"), nullptr, box));
    QList<QWidget*> cells;
    auto* intro = new QWidget(box);
    auto* ic = new QVBoxLayout(intro);
    ic->setContentsMargins(16, 10, 16, 10);
    ic->setSpacing(10);
    auto* introText = new VeltoLabel(
        l.pick("Remind before it expires, or every so often — for things that lapse unless you use "
               "them",
               "到期前提醒一次,或每隔一段时间提醒一次(比如卡要定期用一次才不失效)"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.4); }, intro);
    introText->setWrap(true);
    ic->addWidget(introText);
    // The positions 0, 1 and 2 stand for no reminder, expiry and recurring; the callback below
    // maps them back the same way, so the two must be changed together.
    const int selected = !r.reminder ? 0 : (r.reminder->kind == ReminderKind::expiry ? 1 : 2);
    auto* seg = new VeltoSegmented<int>(
        {{0, l.pick("Off", "不提醒")},
         {1, l.pick("Before it expires", "到期提醒")},
         {2, l.pick("Every so often", "周期提醒")}},
        selected,
        [this](int v) {
            _draft->reminder.chooseKind(
                v == 0 ? std::nullopt
                       : std::optional<ReminderKind>(v == 1 ? ReminderKind::expiry
                                                            : ReminderKind::recurring),
                QDate::currentDate());
            // The rebuild removes this very control, so it waits until the control has finished
            // handling the press.
            QTimer::singleShot(0, this, [this] { rebuildForm(); });
        },
        intro);
    seg->setObjectName(QStringLiteral("itemEditReminderKind"));
    ic->addWidget(seg);
    cells << intro;
    if (r.reminder && r.reminder->kind == ReminderKind::expiry) {
        // A due text that can't be read as a day leaves the field on its placeholder.
        const std::optional<QDate> due = parseIsoDay(r.dueText);
        auto* picker = new VeltoPickerField(
            due ? std::optional<QString>(formatLocalDate(this, QDateTime(*due, QTime(0, 0))))
                : std::nullopt,
            l.pick("Choose a date", "选择到期日期"),
            [this, alive = _alive, title = l.pick("Expires on", "到期日")] {
                auto run = [](ItemEditPage* self, QString title,
                              std::shared_ptr<bool> alive) -> QCoro::Task<void> {
                    auto pick = showVeltoDatePicker(
                        self, parseIsoDay(self->_draft->reminder.dueText), title);
                    const std::optional<QDate> d = co_await pick;
                    // Closing the picker without a choice keeps the due date as it was.
                    if (!d || !*alive)
                        co_return;
                    self->_draft->reminder.pickDue(*d);
                    self->rebuildForm();
                };
                (void)run(this, title, alive);
            },
            VeltoIcons::clock, {}, box);
        picker->setObjectName(QStringLiteral("itemEditReminderDue"));
        picker->setAccessibleName(l.pick("Expires on", "到期日"));
        cells << new VeltoFieldCell({.label = l.pick("Expires on", "到期日"), .child = picker},
                                    box);
    }
    if (r.reminder && r.reminder->kind == ReminderKind::recurring) {
        // The frequency: every N days, or the calendar rule the draft holds.
        const std::optional<ReminderFrequency> current = r.recurringFrequency();
        auto* picker = new VeltoPickerField(
            current ? std::optional<QString>(reminderFrequencyLabel(l, *current)) : std::nullopt,
            l.pick("Choose how often", "选择多久提醒一次"),
            [this, alive = _alive] {
                auto run = [](ItemEditPage* self,
                              std::shared_ptr<bool> alive) -> QCoro::Task<void> {
                    // This reference is used up to the first wait only. After it the reminder is
                    // reached through the page again, and not before the alive flag has been
                    // checked.
                    const ReminderDraft& draft = self->_draft->reminder;
                    std::optional<ReminderFrequency> initial = draft.recurringFrequency();
                    // With no frequency chosen yet, the sheet still gets the draft's anchor to
                    // start from.
                    if (!initial)
                        initial = ReminderFrequency{std::nullopt, draft.anchor};
                    auto pick = showReminderFrequencySheet(self, initial);
                    const std::optional<ReminderFrequency> f = co_await pick;
                    if (!f || !*alive)
                        co_return;
                    self->_draft->reminder.pickFrequency(*f);
                    self->rebuildForm();
                };
                (void)run(this, alive);
            },
            VeltoIcons::chevronDown, {}, box);
        picker->setObjectName(QStringLiteral("itemEditReminderFrequency"));
        picker->setAccessibleName(l.pick("How often", "提醒频率"));
        QWidget* below = nullptr;
        if (current) {
            below = new QWidget(box);
            auto* bh = new QHBoxLayout(below);
            bh->setContentsMargins(0, 4, 0, 0);
            bh->setSpacing(6);
            auto* clock = new VeltoIcon(VeltoIcons::clock, 14, {}, below);
            clock->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
            bh->addWidget(clock, 0, Qt::AlignTop);
            // Two ways of counting need two explanations. A reminder tied to an anchor has a next
            // date that can be named; one that counts from the last time it was done has no fixed
            // date to show, so the rule is described in words.
            const QString text =
                r.useAnchor ? l.pick("Next: ", "下一次:") +
                                  formatDateWithWeekday(
                                      l, r.nextOccurrence(QDateTime::currentDateTime()).date())
                            : l.pick(
                                  "Counts from when you last did it, e.g. a card that must be used "
                                  "every six months",
                                  "处理完再隔这么久提醒,比如卡要半年用一次才不失效");
            auto* line = new VeltoLabel(text, &VeltoText::rowSubtitle, below);
            line->setObjectName(QStringLiteral("itemEditReminderNext"));
            line->setWrap(true);
            bh->addWidget(line, 1);
        }
        cells << new VeltoFieldCell(
            {.label = l.pick("How often", "提醒频率"), .child = picker, .below = below}, box);
    }
    // The note belongs to both kinds of reminder, so it stays when the user switches between them.
    if (r.reminder) {
        VeltoInputOptions o;
        o.initialValue = r.noteText;
        o.hint = l.pick("e.g. Use it twice a year or the number is recycled",
                        "例如:每半年要用一次,否则号码被回收");
        o.onChanged = [this](const QString& t) { _draft->reminder.noteText = t; };
        auto* in = bareInput(o, QStringLiteral("itemEditReminderNote"), box);
        in->setAccessibleName(l.pick("Note (optional)", "提醒说明(可选)"));
        cells << new VeltoFieldCell(
            {.label = l.pick("Note (optional)", "提醒说明(可选)"), .child = in}, box);
    }
    col->addWidget(new VeltoFieldGroup(cells, box));
    return box;
}

// Scores the password once typing has paused for 200 ms. Each call takes a new serial, and a timer
// whose serial is no longer the latest does nothing: two keystrokes in quick succession make
// serials 1 and 2, and only the second timer goes on to the service. An empty password is set to 0
// directly, and its new serial also stops a timer that is still waiting.
void ItemEditPage::scheduleStrength() {
    const int serial = ++_strengthSerial;
    if (_draft->password.isEmpty()) {
        _strength = 0;
        return;
    }
    const QString password = _draft->password;
    QTimer::singleShot(200, this, [this, serial, password, alive = _alive] {
        if (serial != _strengthSerial)
            return;  // typing went on
        auto run = [](ItemEditPage* self, QString password,
                      std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            // The score is a help and not a condition for saving, so a failure is swallowed and
            // the meter keeps its last value.
            try {
                auto gen = self->_ref.read(passwordGeneratorServiceProvider);
                auto call = gen->evaluateScore(password);
                const int score = co_await call;
                if (!*alive)
                    co_return;
                // Held between 0 and 4, whatever the service returns.
                self->_strength = std::clamp(score, 0, 4);
                // The holder is looked up now because a rebuild during the wait may have replaced
                // the one that was there. If the kind shows no password there is none, and the
                // score is just remembered for the next build.
                if (auto* holder = self->findChild<QWidget*>(QStringLiteral("itemEditStrength"))) {
                    qDeleteAll(
                        holder->findChildren<PasswordStrengthMeter*>(Qt::FindDirectChildrenOnly));
                    holder->layout()->addWidget(new PasswordStrengthMeter(
                        self->_strength, std::nullopt, {}, false, holder));
                }
            } catch (...) {
            }
        };
        (void)run(this, password, alive);
    });
}

// Spreads a pasted login over the fields. The text and the guarded pointer are taken by value,
// since the caller's string is gone while the coroutine waits for a choice. Text of 15 characters
// or fewer goes no further, so ordinary typing rarely reaches the parser.
QCoro::Task<void> ItemEditPage::maybeExpandPastedBlob(QString text, QPointer<VeltoInput> source,
                                                      QString EditorDraft::*field) {
    // Only a new login, and only for text long enough to hold more than one value.
    if (!_draft->isNew() || _draft->kind() != ItemKind::login || text.size() <= 15 || _expanding)
        co_return;
    const QList<SmartPastePrefill> groups = parseSmartPasteGroups(text);
    if (groups.isEmpty())
        co_return;
    const SmartPastePrefill& first = groups.first();
    const auto has = [](const std::optional<QString>& v) { return v && !v->trimmed().isEmpty(); };
    // At least two of address, user name and password must be present in the first group. A pasted
    // address alone counts 1 and stays as it was typed.
    if (int(has(first.url)) + int(has(first.username)) + int(has(first.password)) < 2)
        co_return;
    std::shared_ptr<bool> alive = _alive;
    // Blocks a second run while the menu is open, since further typing in the title or user name
    // would come back here. It is cleared as soon as the choice is made, also when nothing was
    // chosen.
    _expanding = true;
    auto pick = pickPastedGroup(source, groups);
    const std::optional<SmartPastePrefill> chosen = co_await pick;
    if (!*alive)
        co_return;
    _expanding = false;
    if (!chosen)
        co_return;
    // The field that held the pasted text is emptied first, so a title or user name from the
    // group lands in it.
    (*_draft).*field = QString();
    _draft->applySmartPaste(*chosen);
    rebuildForm();
    ToastManager::show(
        this, AppLocalizations::of(this).pick("Filled in automatically — review, then save",
                                              "已自动填好,请核对后保存"));
}

// Returns a single group without asking. For several it opens a menu at the input the text came
// from.
QCoro::Task<std::optional<SmartPastePrefill>> ItemEditPage::pickPastedGroup(
    QPointer<VeltoInput> anchor, QList<SmartPastePrefill> groups) {
    if (groups.size() == 1)
        co_return groups.first();
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<VeltoMenuItem<int>> items;
    for (int i = 0; i < groups.size(); ++i) {
        const SmartPastePrefill& g = groups[i];
        QStringList parts;
        // An entry is named by title, address and user name, so the password doesn't appear in the
        // menu. A group with none of the three is numbered from 1: the second reads "Account 2".
        for (const auto& v : {g.title, g.url, g.username})
            if (v && !v->trimmed().isEmpty())
                parts << v->trimmed();
        items.push_back({i,
                         parts.isEmpty() ? l.pick("Account %1", "第 %1 组").arg(i + 1)
                                         : parts.join(QStringLiteral(" · ")),
                         VeltoIcons::login});
    }
    VeltoMenuOptions<int> options;
    options.minWidth = 240;
    // The input may have been replaced by a rebuild; the menu then opens at the page itself.
    auto menu =
        showVeltoMenu<int>(anchor ? static_cast<QWidget*>(anchor) : this, this, items, options);
    const std::optional<int> chosen = co_await menu;
    if (!chosen || *chosen < 0 || *chosen >= groups.size())
        co_return std::nullopt;
    co_return groups[*chosen];
}

// Completes a draft that was opened from a summary. Steps that change the draft come first and the
// rebuild after them, so the form is made once from the finished state.
QCoro::Task<void> ItemEditPage::loadDetail() {
    auto vault = _ref.notifier(vaultServiceProvider);
    std::shared_ptr<bool> alive = _alive;
    auto fetch = vault->fetchDetail(_draft->original().id);
    const std::optional<VaultItem> detail = co_await fetch;
    // Without a detail the draft stays marked as not loaded, and a save keeps being refused with
    // the note to wait.
    if (!*alive || !detail)
        co_return;
    _draft->takeDetail(*detail);
    // An item stored without a project loads an empty one. The view is enabled by the rebuild
    // below, after this content is in place.
    if (_project)
        _project->load(detail->project.value_or(ProjectData{}));
    scheduleStrength();  // the loaded password is scored like a typed one
    if (_focusReminder)
        _draft->syncReminderWithExpiry(true);
    // If the stored due date is the same day as the expiry date, the reminder is taken to follow
    // it. One set to another day was chosen separately and keeps its own date.
    if (_draft->reminder.reminder && _draft->reminder.reminder->kind == ReminderKind::expiry) {
        const auto e = _draft->expiryDate();
        const auto d = parseIsoDay(_draft->reminder.dueText);
        if (e && d && *e == *d)
            _draft->reminder.dueFollowsExpiry = true;
    }
    rebuildForm();
    if (_focusReminder || _focusExpiry) {
        // The rebuilt form needs a turn of the event loop to get its layout; before that the
        // target has no position to scroll to.
        QTimer::singleShot(0, this, [this, alive] {
            if (!*alive)
                return;
            // The expiry date wins when both were asked for. If the form has no expiry field, the
            // reminder section is shown instead.
            QWidget* target = _focusExpiry && _expiryAnchor ? _expiryAnchor : _reminderAnchor;
            if (target)
                _scroll->ensureWidgetVisible(target, 0, _scroll->viewport()->height() / 10);
        });
    }
}

// Runs one save and brings its outcome into the page. The result is true only when the item was
// written, which closeWhen() and confirmExit() rely on to decide whether the page may go.
QCoro::Task<bool> ItemEditPage::save() {
    // A second press, or the shortcut during a running save, ends here with false, so it neither
    // writes twice nor closes the page.
    if (_saving)
        co_return false;  // one save at a time
    std::shared_ptr<bool> alive = _alive;
    const AppLocalizations& l = AppLocalizations::of(this);
    _saving = true;
    updateHeader();
    QPointer<ItemEditPage> self = this;
    // The project of an existing item is taken over only after it was loaded. Before that the
    // controller is empty, and its snapshot would put an empty project into the draft.
    if (_project && _draft->detailLoaded())
        _draft->project = _project->snapshot();
    EditorSaveDeps deps{_ref.notifier(vaultServiceProvider),
                        _ref.read(totpServiceProvider),
                        &l,
                        this,
                        QDateTime::currentDateTime(),
                        [self]() -> QCoro::Task<void> {
                            if (!self)
                                co_return;
                            auto ask = ensureNotificationPermission(self, self->_ref);
                            co_await ask;
                        }};
    // The save shares ownership of the draft, so the draft stays valid even if the page is closed
    // while the write is running.
    auto run = saveEditorDraft(deps, _draft);
    const EditorSaveOutcome out = co_await run;
    // The page is gone, so none of its members may be touched; the outcome is local to the
    // coroutine and can still be returned.
    if (!*alive)
        co_return out.saved;
    _saving = false;
    updateHeader();
    // The errors are replaced as a set, empty ones included, so nothing of an earlier attempt
    // stays on the form.
    _titleError = out.titleError;
    _totpError = out.totpError;
    _fieldErrors = out.fieldErrors;
    _saveError = out.error;
    if (out.refusedNotLoaded)
        ToastManager::show(this, l.pick("Loading item details — please wait before saving",
                                        "正在加载条目详情,请稍候再保存"));
    if (!out.saved) {
        // Makes the new errors visible. After a conflict it also shows the values the draft took
        // over from the stored item.
        rebuildForm();
        if (out.error)
            ToastManager::show(
                this, *out.error,
                {.durationMs = 4000, .icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return false;
    }
    if (_draft->isNew()) {
        // The list shows the new item: unless it shows everything or the item's own category
        // already, the sidebar switches to that category.
        const ItemKind kind = _draft->kind();
        const SidebarSelection shown = _ref.read(sidebarSelectionProvider);
        // A new login made while the login category or the full list is open leaves the sidebar
        // alone; made from another section it switches to the logins, so that the item selected
        // below can be seen.
        const bool listed = shown.section == SidebarSection::all ||
                            (shown.section == SidebarSection::category && shown.kind == kind);
        if (!listed)
            _ref.set(sidebarSelectionProvider, SidebarSelection::categoryOf(kind));
        _ref.set(selectedItemIdProvider, std::optional<QString>(out.itemId));
        ToastManager::show(this, l.pick("Created", "已创建"));
    } else {
        ToastManager::show(this, l.pick("Changes saved", "已保存更改"));
    }
    // The report was made before this change and has to be worked out again. The item is already
    // stored at this point, so a failure here must not make the save look failed.
    try {
        _ref.invalidate(watchtowerReportProvider);
    } catch (...) {
    }
    co_return true;
}

// Waits for a decision and closes the page if it is true. The alive flag is tested after the wait,
// because the page may have been closed by other means while a dialog or a save was running.
QCoro::Task<void> ItemEditPage::closeWhen(QCoro::Task<bool> decision) {
    std::shared_ptr<bool> alive = _alive;
    const bool ok = co_await decision;
    if (ok && *alive)
        close();
}

QCoro::Task<void> ItemEditPage::saveAndClose() {
    return closeWhen(save());
}

// Decides whether the page may close. With no changes the answer is true at once. Otherwise the
// dialog has three ends: dismissing it keeps the page open, "Don't save" lets it close, and "Save"
// passes on the result of the save, so a failed one keeps the page and its errors in view.
QCoro::Task<bool> ItemEditPage::confirmExit() {
    // The project has its own record of changes, which counts only once the stored project has
    // been loaded.
    if (!_draft->isDirty() && !(_project && _draft->detailLoaded() && _project->dirty()))
        co_return true;
    std::shared_ptr<bool> alive = _alive;
    const AppLocalizations& l = AppLocalizations::of(this);
    QString subject;
    // The dialog names what would be lost: the kind for a new item, the stored title for an
    // existing one, and a general phrase if that title is empty. A title being edited is not used
    // here.
    if (_draft->isNew())
        subject = l.pick("the new " + itemKindLabel(l, _draft->kind()),
                         "正在创建的「" + itemKindLabel(l, _draft->kind()) + "」");
    else if (!_draft->original().title.isEmpty())
        subject =
            l.pick("\"" + _draft->original().title + "\"", "「" + _draft->original().title + "」");
    else
        subject = l.pick("this item", "此条目");
    auto ask =
        ConfirmDialog::show(this, l.pick("Save", "保存"),
                            l.pick("If you don't save, changes to " + subject + " will be lost.",
                                   "如果不保存," + subject + " 的更改将丢失。"),
                            l.pick("Save your changes?", "是否要保存您所做的更改?"),
                            {.secondaryDanger = true,
                             .secondaryLabel = l.pick("Don't save", "不保存"),
                             .tone = HintToneSeed::warning});
    const std::optional<bool> answer = co_await ask;
    if (!*alive || !answer)
        co_return false;
    if (!*answer)
        co_return true;
    auto s = save();
    co_return co_await s;
}

// The way out for Cancel and Escape; both ask first if there are changes.
QCoro::Task<void> ItemEditPage::maybePop() {
    return closeWhen(confirmExit());
}

// Asks, deletes and closes. It goes straight to close() and not through confirmExit(), so edits
// that were not saved are dropped with no second question.
QCoro::Task<void> ItemEditPage::confirmTrash() {
    std::shared_ptr<bool> alive = _alive;
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString title = _draft->original().title;
    auto ask = ConfirmDialog::show(
        this, l.pick("Move to Trash", "移到回收站"),
        l.pick("You can restore it from Trash. It will be permanently deleted after 30 days.",
               "可以在回收站恢复,30 天后会被永久删除。"),
        l.pick("Move \"" + title + "\" to Trash?", "将「" + title + "」移到回收站?"),
        {.dangerConfirm = true, .icon = VeltoIcons::trash, .tone = HintToneSeed::danger});
    const std::optional<bool> answer = co_await ask;
    // Only an explicit yes goes on; a dismissed dialog gives an empty answer and counts as a no.
    if (!*alive || answer != std::optional<bool>(true))
        co_return;
    _ref.notifier(vaultServiceProvider)->deleteItem(_draft->original().id);
    ToastManager::show(this, l.pick("Moved to Trash", "已移到回收站"),
                       {.icon = VeltoIcons::trash, .tone = ToastTone::danger});
    close();
}

// Ends the editor for its host. An embedded page is shown because a provider names the new kind or
// the edited item, so the matching one is cleared. The callback comes last and runs for both forms
// of hosting, as it may take the page down.
void ItemEditPage::close() {
    if (_options.embedded) {
        if (_draft->isNew())
            _ref.set(creatingNewItemKindProvider, std::optional<ItemKind>());
        else
            _ref.set(editingItemIdProvider, std::optional<QString>());
    }
    if (_options.onClose)
        _options.onClose();
}

// Handles keys that the focused field has not used. Return saves only together with Ctrl or Meta;
// alone it is passed on, as Return has its own meaning in fields of several lines.
void ItemEditPage::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        (void)saveAndClose();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        (void)maybePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// Holds the id of the item whose editor should open at its reminder section. The page compares it
// with its own id when it is built and clears it soon after, so the request works once.
const state::StateProvider<std::optional<QString>> reminderFocusItemProvider{
    "reminderFocusItemProvider", std::nullopt};

// The same for the expiry date. If both name the item, the expiry field is the one scrolled to.
const state::StateProvider<std::optional<QString>> expiryFocusItemProvider{
    "expiryFocusItemProvider", std::nullopt};

}  // namespace tessaro::ui
