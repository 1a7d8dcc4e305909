/*
 * Lists what a project variable can refer to, words a stored reference for display, and runs the
 * dialog that picks one. pickProjectReference builds the dialog, fills its list and suspends on
 * the overlay's result. Tapping an item swaps the rows for that item's fields, and tapping a field
 * finishes the overlay with the item's id and the field's name, from which the resumed coroutine
 * builds the value. The callbacks share one list layout and reach the overlay through a QPointer,
 * as it can be gone when they run.
 */
#include "vault_ui/projects/project_ref_picker.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

// Kinds that offer the built-in "username" field. For another kind that name appears only if a
// field spec or a custom field carries it.
bool hasUsername(ItemKind kind) {
    return kind == ItemKind::login || kind == ItemKind::database || kind == ItemKind::server ||
           kind == ItemKind::emailAccount;
}

class PickerOverlay final : public VeltoOverlay {
public:
    explicit PickerOverlay(QWidget* context) : VeltoOverlay(context, QColor(0, 0, 0, 97)) {}
    // Lets the list callbacks place the card again after the rows have changed.
    void relayout() { placeCard(); }
};

// One choice row: a label (with an optional leading icon) that finishes or moves on.
QWidget* choiceRow(const QString& name, QWidget* icon, const QString& text, const QString& sub,
                   std::function<void()> onTap) {
    auto* inner = new QWidget;
    auto* line = new QHBoxLayout(inner);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    // Field rows pass no icon, item rows pass their category icon.
    if (icon)
        line->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* t = new VeltoLabel(text, &VeltoText::rowTitle);
    t->setMaxLines(1);
    t->setElide(true);
    texts->addWidget(t);
    if (!sub.isEmpty()) {
        auto* s = new VeltoLabel(sub, &VeltoText::caption);
        s->setMaxLines(1);
        texts->addWidget(s);
    }
    line->addLayout(texts, 1);
    // The tap target gets both lines as one text, "Mail,Login" for a title "Mail" with "Login"
    // below it, or the title alone when there is no second line.
    auto* tap = new VeltoTapTarget(inner, sub.isEmpty() ? text : text + QLatin1Char(',') + sub,
                                   std::move(onTap));
    tap->setObjectName(name);
    return tap;
}

}  // namespace

QList<ReferableField> referableFields(const AppLocalizations& l10n, const VaultItem& item) {
    QList<ReferableField> out;
    if (hasUsername(item.kind))
        out << ReferableField{QStringLiteral("username"), itemUsernameLabel(l10n, item.kind)};
    if (itemShowsPassword(item.kind))
        out << ReferableField{QStringLiteral("password"), itemPasswordLabel(l10n, item.kind)};
    for (const ItemFieldSpec& spec : itemFieldSpecs(item.kind))
        out << ReferableField{spec.key, spec.label.in(l10n)};
    // A custom field is referred to by its label, exactly as stored, so one with a blank label has
    // nothing to be named by and is left out.
    for (const CustomField& f : item.customFields)
        if (!f.label.trimmed().isEmpty())
            out << ReferableField{f.label, f.label};
    return out;
}

// Gives "→ Mail · Password" for a known item and field. An id that is not in `items` reads as a
// deleted item, followed by the stored field name.
QString referenceText(const AppLocalizations& l10n, const QList<VaultItem>& items,
                      const VariableValue& reference) {
    const QString id = reference.refItemId.value_or(QString());
    const QString field = reference.refField.value_or(QString());
    for (const VaultItem& item : items) {
        if (item.id != id)
            continue;
        // The stored name stands in when the item no longer has such a field, for example after a
        // custom field got another label.
        QString label = field;
        for (const ReferableField& f : referableFields(l10n, item))
            if (f.name == field)
                label = f.label;
        return QStringLiteral("→ ") + item.title + QStringLiteral(" · ") + label;
    }
    return QStringLiteral("→ ") + l10n.pick("Deleted item", "已删除的条目") +
           QStringLiteral(" · ") + field;
}

// Keeps the order of `items` and stops at the limit, so the result is the first matches and not
// the best ones. A blank query matches every title.
QList<VaultItem> referableItems(const QList<VaultItem>& items, const QString& query, int limit) {
    QList<VaultItem> out;
    const QString q = query.trimmed();
    for (const VaultItem& item : items) {
        if (item.deletedAt || item.kind == ItemKind::project)
            continue;
        if (!q.isEmpty() && !item.title.contains(q, Qt::CaseInsensitive))
            continue;
        out << item;
        if (out.size() >= limit)
            break;
    }
    return out;
}

// `context` and `ref` are not copied and must outlive the dialog: the list reads the vault through
// `ref` again on each change of the search text. `stage` is held by value across the suspension.
QCoro::Task<std::optional<VariableValue>> pickProjectReference(QWidget* context,
                                                               state::ProviderContainer& ref,
                                                               std::optional<QString> stage) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new PickerOverlay(context);
    // Turns null when the overlay is destroyed; rows, timers and the cancel button check it before
    // use.
    QPointer<PickerOverlay> guard(overlay);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("projectRefPicker"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* title = new VeltoLabel(l10n.pick("Use a field of another item", "引用其他条目的字段"),
                                 &VeltoText::cardTitle);
    col->addWidget(title);
    auto* note =
        new VeltoLabel(l10n.pick("The value is read from that item each time the stage is used.",
                                 "每次使用这个环境时都从那个条目读取值。"),
                       &VeltoText::rowSubtitle);
    note->setWrap(true);
    col->addWidget(note);
    VeltoInputOptions search;
    search.hint = l10n.pick("Search items", "搜索条目");
    search.leadingIcon = VeltoIcons::search;
    search.autofocus = true;
    auto* input = new VeltoInput(search);
    input->setObjectName(QStringLiteral("projectRefSearch"));
    input->setAccessibleName(l10n.pick("Search items", "搜索条目"));
    col->addWidget(input);
    auto* list = new QWidget;
    auto* listCol = new QVBoxLayout(list);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(2);
    col->addWidget(list);
    auto fill = std::make_shared<std::function<void()>>();
    // Rows are hidden at once but deleted later, because a tapped item row calls this from its own
    // handler, and deleting it here would destroy the function that is still running. takeAt()
    // hands over the layout item, which is deleted separately from its widget.
    const auto clear = [list, listCol] {
        while (QLayoutItem* item = listCol->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        (void)list;
    };
    const auto showFields = [&l10n, guard, clear, listCol, input, stage](const VaultItem& item) {
        clear();
        // With the search hidden, typing can no longer refill the list with items over the fields.
        // There is no step back from here, only a field or Cancel.
        input->hide();
        int i = 0;
        for (const ReferableField& f : referableFields(l10n, item)) {
            // Copied into the row's handler, since `item` belongs to the tapped row and goes with
            // it.
            const VariableValue value{stage, QString(), item.id, f.name};
            listCol->addWidget(choiceRow(QStringLiteral("projectRefField:%1").arg(i++), nullptr,
                                         f.label, item.title, [guard, value] {
                                             if (guard)
                                                 guard->finish(QVariant::fromValue(QStringList{
                                                     *value.refItemId, *value.refField}));
                                         }));
        }
        // Waits for the event loop, as the rows were only just put into the layout. With the
        // overlay as context, the call is dropped if the overlay goes first.
        if (guard)
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->relayout();
            });
    };
    *fill = [&ref, &l10n, input, clear, listCol, showFields, guard] {
        clear();
        // Read anew on each fill, so changes in the vault show up. At most 8 rows appear; an item
        // further down is reached by typing more of its title.
        const QList<VaultItem> items =
            referableItems(ref.read(vaultServiceProvider), input->text(), 8);
        int i = 0;
        for (const VaultItem& item : items) {
            // The handler keeps its own copy of the item, because `items` is gone by the time of a
            // tap.
            listCol->addWidget(choiceRow(QStringLiteral("projectRefItem:%1").arg(i++),
                                         new CategoryIcon(categoryKeyOf(item.kind), 24, 6),
                                         item.title, itemKindLabel(l10n, item.kind),
                                         [showFields, item] { showFields(item); }));
        }
        if (items.isEmpty())
            listCol->addWidget(new VeltoLabel(l10n.pick("No matching items", "没有匹配的条目"),
                                              &VeltoText::rowSubtitle));
        if (guard)
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->relayout();
            });
    };
    // The connection ends with the input, and the listener shares ownership of the function it
    // calls.
    QObject::connect(input->controller(), &VeltoTextController::textChanged, input,
                     [fill] { (*fill)(); });
    (*fill)();
    auto* cancel = new VeltoButton(l10n.pick("Cancel", "取消"),
                                   [guard] {
                                       if (guard)
                                           guard->dismiss();
                                   },
                                   {.variant = VeltoButtonVariant::ghost});
    cancel->setObjectName(QStringLiteral("projectRefCancel"));
    // Set after the first fill, so the card starts with its rows. The relayout queued by that fill
    // runs only once this coroutine has suspended, when the card is in place.
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({cancel}), 360, 468));
    auto pending = overlay->result();
    // From here on the dialog is over, so only the result and `stage` are used and none of the
    // widgets.
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const QStringList parts = chosen->toStringList();
    // Guards the two index accesses below against any result that is not an id and a field name.
    if (parts.size() != 2)
        co_return std::nullopt;
    co_return VariableValue{stage, QString(), parts[0], parts[1]};
}

}  // namespace tessaro::ui
