/*
 * Fills the pane that lists vault items, paints its rows and answers typing, clicks and keys in
 * it. Provider changes, the debounced search text and a sort choice end in recompute(), which asks
 * the list index for the shown rows, hands them to the model and the delegate, and picks between
 * the list and an empty state. Which item is selected lives in a provider, not in the view: clicks
 * and arrow keys write it, a listener repaints the rows concerned, and keepSelection() replaces it
 * when its row is no longer listed. Row pointers lead into a shared copy of the vault's rows, so
 * that copy and the entries made from it are replaced together.
 */
#include "vault_ui/browse/item_list_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/browse/deleted_vaults_section.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/browse/row_fade_in.h"
#include "vault_ui/browse/trash_actions.h"
#include "vault_ui/editor/reminder_status.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

// The checks run from the most specific reason to the least: typed text, then a vault with nothing
// in it, then the section's own wording. Only the empty vault sets the last field, which makes
// recompute() add the button for a first item.
EmptyStateSpec emptyStateFor(const AppLocalizations& l10n, const SidebarSelection& selection,
                             bool vaultHasItems, const QString& searchText) {
    // This test comes first, so a search in an empty vault answers "No matching items" and offers
    // no button to add one.
    if (!searchText.isEmpty())
        return {VeltoIcons::search, l10n.pick("No matching items", "没有匹配的条目"),
                l10n.pick("Try a different keyword or adjust the left filters.",
                          "换个关键词或调整左侧筛选试试。"),
                false};
    if (!vaultHasItems)
        return {VeltoIcons::plus, l10n.pick("Your vault is empty", "保险库还是空的"),
                l10n.pick("Add your first item — login, credit card, secure note, all welcome.",
                          "添加你的第一个条目 — 登录、信用卡、安全备注都可以。"),
                true};
    // Builds the answer for a section in the window's language. A null `men` leaves the message
    // out, and `mzh` is then not read either, which is why the "all" section may pass null for
    // both.
    const auto spec = [&](VeltoIcons icon, const char* en, const char* zh, const char* men,
                          const char* mzh) -> EmptyStateSpec {
        return {icon, l10n.pick(en, zh), men ? std::optional(l10n.pick(men, mzh)) : std::nullopt,
                false};
    };
    switch (selection.section) {
        case SidebarSection::all:
            return spec(VeltoIcons::search, "Nothing to show here", "当前视图为空", nullptr,
                        nullptr);
        case SidebarSection::favorites:
            return spec(VeltoIcons::star, "No favorites yet", "还没有收藏",
                        "Star an item in detail view to add it to favorites.",
                        "在条目详情点击星标加入收藏夹。");
        case SidebarSection::recent:
            return spec(VeltoIcons::clock, "No recently used items", "还没有最近使用",
                        "Items you've used recently will appear here.",
                        "使用过的条目会显示在这里。");
        case SidebarSection::pwned:
            return spec(VeltoIcons::shield, "No compromised sites found", "未发现已泄露的网站",
                        "None of your items matched a known breach database.",
                        "本机所有条目都未在已知泄露数据库中匹配。");
        case SidebarSection::weak:
            return spec(VeltoIcons::shield, "No weak passwords", "未发现弱密码",
                        "All passwords meet the strength threshold.", "本机所有密码强度都达标。");
        case SidebarSection::reused:
            return spec(VeltoIcons::shield, "No reused passwords", "未发现重复使用的密码",
                        "Every item uses a unique password.", "每个条目都使用了独立的密码。");
        case SidebarSection::noTwoFactor:
            return spec(VeltoIcons::shield, "No items missing 2FA", "未发现未启用 2FA 的条目",
                        "All items that support 2FA have it set up.",
                        "所有支持 2FA 的条目都已配置。");
        case SidebarSection::expiring:
            return spec(VeltoIcons::expire, "Nothing expiring soon", "没有即将过期的条目",
                        "Items with an expiry date — cards, passports, licenses, memberships — "
                        "appear here 30 days before they expire.",
                        "信用卡、护照、驾照、会员等填写了有效期的条目,到期前 30 天会出现在这里。");
        case SidebarSection::passkey:
            return spec(VeltoIcons::fingerprint, "No passkeys yet", "还没有通行密钥",
                        "Passkeys you save through the browser extension when signing up on sites "
                        "that support them appear here.",
                        "在支持 Passkey 的网站注册时,通过浏览器扩展保存的通行密钥会出现在这里。");
        case SidebarSection::aiReadable:
            return spec(
                VeltoIcons::shield, "No items opened up to AI yet", "还没有对 AI 开放的条目",
                "Open access from an item's ⋯ More → AI access and it appears here. AI assistants "
                "(MCP) can only touch these items — every other account stays invisible to them.",
                "在条目「⋯ 更多 → AI 权限」里开放,开放的条目会出现在这里。AI "
                "助手(MCP)只能碰这些条目,其余账号一律不可见。");
        case SidebarSection::archived:
            return spec(VeltoIcons::folder, "No archived items", "没有已归档条目",
                        "Choose Archive from an item's More menu and it moves here.",
                        "在条目「⋯ 更多」里选择「归档」,归档的条目会出现在这里。");
        case SidebarSection::trash:
            return spec(VeltoIcons::trash, "Trash is empty", "回收站是空的",
                        "Deleted items stay here. You can restore or purge them.",
                        "删除的条目会保留在这里,可以恢复或永久清除。");
        case SidebarSection::category: {
            // A category selection without a kind still gets a full sentence: "No items in this
            // category yet". The kind's name is joined in separately for each language because it
            // stands in the middle of the English sentence and at the start of the Chinese one.
            const QString kind = selection.kind ? itemKindLabel(l10n, *selection.kind)
                                                : l10n.pick("this category", "该分类");
            return {VeltoIcons::folder,
                    l10n.pick(QStringLiteral("No items in ") + kind + QStringLiteral(" yet"),
                              kind + QStringLiteral("下还没有条目")),
                    l10n.pick("Add one with the + button at the top right.", "从右上 + 按钮添加。"),
                    false};
        }
    }
    // Each case above returns, so this empty answer is reached only by a section value that has no
    // case.
    return {};
}

namespace {

bool showsId(const QList<const VaultItem*>& shown, const QString& id) {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const VaultItem* item) { return item->id == id; });
}

}  // namespace

// With a selection the answer is whether its row has gone; without one it is whether there is a
// row to choose. No selection and an empty list give false, so keepSelection() comes to rest there
// instead of asking for a new target again.
bool needsReselect(const std::optional<QString>& selected, const QList<const VaultItem*>& shown) {
    return selected ? !showsId(shown, *selected) : !shown.isEmpty();
}

// Tries the current selection, then the item last chosen in this section, then the first row. The
// first two count only while they are listed, so a remembered item that was deleted or filtered
// out falls through to the first row. An empty list gives none, which clears the selection.
std::optional<QString> autoSelectTarget(const std::optional<QString>& selected,
                                        const std::optional<QString>& remembered,
                                        const QList<const VaultItem*>& shown) {
    if (selected && showsId(shown, *selected))
        return selected;
    if (remembered && showsId(shown, *remembered))
        return remembered;
    if (!shown.isEmpty())
        return shown.first()->id;
    return std::nullopt;
}

// Gives the id to select after a step of `delta` rows, or none when nothing would change. With A,
// B, C shown and C selected, a delta of 1 aims at 3, is clamped to 2, equals the present position
// and gives none; a delta of -1 gives B.
std::optional<QString> moveSelectionTarget(const QStringList& shownIds,
                                           const std::optional<QString>& selected, int delta) {
    if (shownIds.isEmpty())
        return std::nullopt;
    const int at = selected ? int(shownIds.indexOf(*selected)) : -1;
    // Covers both no selection and a selected id that isn't listed, for which indexOf gives -1.
    // Down then starts at the top and up at the bottom.
    if (at < 0)
        return delta < 0 ? shownIds.last() : shownIds.first();
    const int target = std::clamp(at + delta, 0, int(shownIds.size()) - 1);
    if (target == at)
        return std::nullopt;
    return shownIds[target];
}

// ---- model ----

void ItemListModel::setEntries(ItemRows source, QList<ListEntry> entries) {
    // The same rows again (an item's flags changed, say): repainted in place, without laying
    // every row out anew.
    const bool sameRows = entries.size() == _entries.size() && [&] {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const ListEntry& a = entries.at(i);
            const ListEntry& b = _entries.at(i);
            // The first test finds a header facing an item. Past it both rows are of one kind, so
            // b.item is not null where a.item is not, and the ids or the header texts can be
            // compared.
            if (!a.item != !b.item || (a.item ? a.item->id != b.item->id : a.header != b.header))
                return false;
        }
        return true;
    }();
    if (sameRows) {
        // The entries are replaced even when the ids match: the old ones point into the old
        // source, and the items may hold new contents. The id table in _rows stays right, since
        // each id keeps its row.
        _source = std::move(source);
        _entries = std::move(entries);
        // Two empty lists count as the same rows too, and they have no first or last index to
        // report.
        if (!_entries.isEmpty())
            emit dataChanged(index(0), index(int(_entries.size()) - 1));
        return;
    }
    // Source and entries change between the two reset calls, so the view drops its old indexes
    // before it asks for rows of the new list.
    beginResetModel();
    _source = std::move(source);
    _entries = std::move(entries);
    // The table maps ids to positions in the old list, so keeping it would send rowOf() to wrong
    // rows.
    _rows.clear();  // made again when asked for often enough
    _scans = 0;
    endResetModel();
}

// Tells recompute() whether rows of two heights are present; a list without headers can be laid
// out with one size for all its rows.
bool ItemListModel::hasHeaders(const QList<ListEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const ListEntry& e) { return e.item == nullptr; });
}

// The list is flat: a valid parent is a row, and a row has no children.
int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_entries.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _entries.size())
        return {};
    const ListEntry& e = _entries[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return e.item ? e.item->title : e.header;
        case headerRole:
            return e.item == nullptr;
        case itemIdRole:
            return e.item ? e.item->id : QString();
        default:
            return {};
    }
}

// Finds the row of an item, or -1 when it isn't listed; headers are never found. Lookups one to
// four after a reset scan the entries, and the fifth builds the table that later ones use.
int ItemListModel::rowOf(const QString& id) const {
    // The first few lookups after a new list (the rows of the old and the new selection) scan
    // it: making the table of 10,000 ids costs more than several scans.
    if (_rows.isEmpty() && _scans < 4) {
        ++_scans;
        for (int i = 0; i < _entries.size(); ++i) {
            if (_entries[i].item && _entries[i].item->id == id)
                return i;
        }
        return -1;
    }
    // An empty list has nothing to put in the table, so after its four scans it falls through to
    // the -1 below.
    if (_rows.isEmpty() && !_entries.isEmpty()) {
        _rows.reserve(_entries.size());
        for (int i = 0; i < _entries.size(); ++i) {
            if (_entries[i].item)
                _rows.insert(_entries[i].item->id, i);
        }
    }
    return _rows.value(id, -1);
}

// ---- delegate ----

namespace {
constexpr int kRowHeight = 58;
constexpr int kHeaderHeight = 30;
}  // namespace

// When recompute() has set uniform sizes the view takes one row's size for all, so this must give
// equal heights whenever no header is listed. The role lookup serves a delegate without a model
// and an index beyond the model's present rows.
QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Asked for every row at each layout: read from the entry, not through a QVariant.
    const bool header = model && index.row() < model->rowCount()
                            ? !model->entry(index.row()).item
                            : index.data(ItemListModel::headerRole).toBool();
    return {200, header ? kHeaderHeight : kRowHeight};
}

// Collects what stands under the title in a fixed order: reminder state, project label, subtitle.
// An empty result makes paint() centre the title as a single line. The last field of a part asks
// for the folder icon before it.
QList<ItemRowDelegate::SecondLinePart> ItemRowDelegate::secondLineParts(
    const QWidget* view, const VaultItem& item) const {
    // The window's language at each paint: the rows follow a switch without being told.
    const AppLocalizations& l10n = AppLocalizations::of(view);
    // An item found only through its hidden fields has no visible match to mark, so tileSubtitle()
    // is told about it and can word the line accordingly.
    const QString subtitle = tileSubtitle(l10n, item, matchedOnlyDeep(item, query, deepIds));
    QList<SecondLinePart> parts;
    // The clock is read only for an item that can have a state (a local time costs a zone
    // lookup).
    if (item.reminderDueAt || item.flags.expired || item.flags.expiring) {
        if (const auto status =
                reminderStatus(l10n, velto(view), item, QDateTime::currentDateTime()))
            parts.append({status->text, status->color, false});
    }
    if (const auto project = listProjectLabel(item))
        parts.append({*project, std::nullopt, true});
    if (!subtitle.isEmpty())
        parts.append({subtitle, std::nullopt, false});
    return parts;
}

// The same parts that paint() draws, joined by the same separator, as one plain text.
QString ItemRowDelegate::secondLine(const QWidget* view, const VaultItem& item) const {
    QStringList texts;
    for (const SecondLinePart& part : secondLineParts(view, item))
        texts << part.text;
    return texts.join(QStringLiteral(" · "));
}

// The returned reference leads into the cache. The next call may insert or clear, so a caller
// takes what it needs first: paint() reads the advance at once, and drawLine() makes no second
// call while it holds the reference.
const ItemRowDelegate::ShapedText& ItemRowDelegate::shaped(const QFont& font,
                                                           const QString& fontKey,
                                                           const QString& text) const {
    // A row's texts are measured and laid out once and drawn from that layout at every paint:
    // shaping them again was most of a row's cost.
    const QString key = fontKey + QChar(0x1f) + text;
    auto it = _shaped.constFind(key);
    if (it == _shaped.constEnd()) {
        // The size is checked before an insert, so the cache holds at most 4097 layouts and then
        // starts again from nothing. Rows in view refill it at their next paint.
        if (_shaped.size() > 4096)
            _shaped.clear();
        const QFontMetricsF fm(font);
        ShapedText t;
        t.advance = fm.horizontalAdvance(text);
        // Ascent plus descent without the leading: drawLine() centres this height in the line.
        t.height = fm.ascent() + fm.descent();
        // Titles and tags are user text. Left to detect the format itself, the layout could take
        // something like "<b>" in a title for markup and hide it.
        t.layout.setTextFormat(Qt::PlainText);
        t.layout.setText(text);
        // Lays the text out now for this font. Drawing with a painter set to another font would
        // lay it out again, so callers of drawLine() set the same font on the painter first.
        t.layout.prepare(QTransform(), font);
        it = _shaped.insert(key, t);
    }
    return *it;
}

// Shortens a text to `width` with an ellipsis at the end and remembers the result. `exact`
// measures in fractions of a pixel, as the title and the second line need for their leftover room;
// the badge has a whole-pixel limit and uses integer metrics.
QString ItemRowDelegate::elided(const QFont& font, const QString& fontKey, const QString& text,
                                qreal width, bool exact) const {
    // Seventeen significant digits tell any two different doubles apart, so a slightly resized
    // pane doesn't reuse a cut made for another width. The control character keeps the font key,
    // the width and the text from running into each other.
    const QString key =
        fontKey + QChar(0x1f) + QString::number(width, 'g', 17) + QChar(0x1f) + text;
    auto it = _elided.constFind(key);
    if (it == _elided.constEnd()) {
        if (_elided.size() > 4096)
            _elided.clear();
        const QString cut = exact ? QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)
                                  : QFontMetrics(font).elidedText(text, Qt::ElideRight, int(width));
        it = _elided.insert(key, cut);
    }
    return *it;
}

// Draws one line from the cached layout. Of the flags only horizontal centring and the clip switch
// are looked at: other text starts at the left, and the line is always centred in height. The
// painter must already carry `font` and the pen.
void ItemRowDelegate::drawLine(QPainter* p, const QFont& font, const QString& fontKey,
                               const QRectF& rect, int flags, const QString& text) const {
    // A text that breaks into lines is laid out as drawText lays it out.
    if (text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator)) {
        p->drawText(rect, flags, text);
        return;
    }
    const ShapedText& t = shaped(font, fontKey, text);
    // A text 12 wide centred in a badge 26 wide starts (26 - 12) / 2 = 7 pixels in.
    const qreal x = flags & Qt::AlignHCenter ? rect.x() + (rect.width() - t.advance) / 2 : rect.x();
    const qreal y = rect.y() + (rect.height() - t.height) / 2;
    // drawText clips to its rectangle unless told not to.
    const bool clip =
        !(flags & Qt::TextDontClip) && (t.advance > rect.width() || t.height > rect.height());
    if (clip) {
        p->save();
        // Intersecting keeps the clip the view has already set; replacing it could let a row paint
        // outside the area being updated. The save and restore limit the clip to this one text.
        p->setClipRect(rect, Qt::IntersectClip);
    }
    // The point is the layout's top left corner, not the baseline, so y above is worked out from
    // the full height.
    p->drawStaticText(QPointF(x, y), t.layout);
    if (clip)
        p->restore();
}

// `draw` is called only when no image for this look is cached, and it paints in coordinates that
// start at 0,0. `key` must therefore name everything `draw` depends on, colours included; the size
// and pixel ratio are added here. A look missing from the key would show another row's tile.
void ItemRowDelegate::drawTile(QPainter* p, const QRectF& rect, const QString& key,
                               const std::function<void(QPainter&, const QRectF&)>& draw) const {
    // A tile looks the same in every row that shows it: it is drawn once per look, size and
    // pixel ratio, and the rows paint that image (an antialiased gradient costs more than the
    // rest of the row).
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QString fullKey =
        key + QStringLiteral("|%1x%2@%3").arg(rect.width()).arg(rect.height()).arg(dpr);
    auto it = _tiles.constFind(fullKey);
    if (it == _tiles.constEnd()) {
        // Images are far heavier than text layouts, hence the lower limit before the cache is
        // emptied.
        if (_tiles.size() > 512)
            _tiles.clear();
        // The image is measured in device pixels and rounded up so that no edge is lost: 32 at a
        // ratio of 1.1 is 35.2, which becomes 36.
        QImage image(QSize(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so `draw` works in the same logical units as the row and the
        // finished image is drawn at its logical size.
        image.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels; without this fill the rounded corners would show
        // them.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the image before the
            // image is stored in the cache.
            QPainter tp(&image);
            tp.setRenderHint(QPainter::Antialiasing);
            draw(tp, QRectF(QPointF(0, 0), rect.size()));
        }
        it = _tiles.insert(fullKey, image);
    }
    p->drawImage(rect.topLeft(), *it);
}

// Paints a header, or an item from the outside in: fill, icon at the left, badge at the right,
// then the texts in the room left between them. The badge has to come before the title because it
// sets where the title ends. `model` must be set, as it is used unchecked here.
void ItemRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const ListEntry& e = model->entry(index.row());
    const QWidget* w = option.widget;
    const VeltoColorScheme& c = velto(w);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The fill stays 6 pixels from the sides and 1 from the top and bottom, which leaves a gap of
    // 2 between the fills of neighbouring rows.
    const QRectF r = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (!e.item) {
        const VeltoTextStyle s = VeltoText::section(c).withLetterSpacing(0.5);
        p->setFont(s.font());
        p->setPen(s.color);
        p->drawText(r.adjusted(14, 8, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, e.header);
        p->restore();
        return;
    }
    const VaultItem& item = *e.item;
    if (fade) {
        const RowFadeIn::Frame f = fade->frame(item.id, index.row());
        // A row still fading in is drawn fainter and moved by a share of its height: a shift of
        // 0.1 moves a row of 58 by 5.8 pixels. The restore at the end undoes both, so the next row
        // isn't affected.
        if (f.opacity < 1) {
            p->setOpacity(f.opacity);
            p->translate(0, f.shift * option.rect.height());
        }
    }
    const bool selected = selectedId && *selectedId == item.id;
    // A row that is both selected and hovered takes the selection colour.
    if (selected || index.row() == hoveredRow) {
        p->setPen(Qt::NoPen);
        p->setBrush(selected ? c.selection : c.surfaceMuted);
        p->drawRoundedRect(r, 8, 8);
    }
    // Of a row 58 high, 2 go to the fill's gaps and 20 to this padding. The 36 that remain are
    // exactly the height of a site tile.
    const QRectF content = r.adjusted(14, 10, -14, -10);
    // Leading icon: the site's letter tile for logins and passkeys, else the kind's tile.
    const bool favicon = item.kind == ItemKind::login || item.isPasskey();
    const qreal iconSize = favicon ? 36 : 32;
    const QRectF iconRect(content.left(), r.center().y() - iconSize / 2, iconSize, iconSize);
    // Without a favicon source, a site or a loaded image, `icon` stays null and the row falls back
    // to the letter tile. When the site's icon arrives later, the viewport is repainted and this
    // is asked again.
    const std::optional<QString> site = favicon && favicons ? faviconSiteOf(item) : std::nullopt;
    const QImage icon = site ? favicons->imageFor(*site) : QImage();
    if (!icon.isNull()) {
        // The site's own icon, filling the rounded tile.
        QPainterPath clip;
        clip.addRoundedRect(iconRect, 8, 8);
        // The rounded clip has its own save and restore, otherwise the badge and the texts that
        // follow would be cut to the icon's square.
        p->save();
        p->setClipPath(clip);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // The icon covers the tile and is not squeezed into it: one of 64 x 32 becomes 72 x 36 on
        // a 36 tile, is centred, and the clip cuts 18 pixels off each side.
        const QSizeF scaled =
            QSizeF(icon.size()).scaled(iconRect.size(), Qt::KeepAspectRatioByExpanding);
        p->drawImage(
            QRectF(iconRect.center().x() - scaled.width() / 2,
                   iconRect.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
            icon);
        p->restore();
    } else if (favicon) {
        const std::optional<QString> host = letterTileHostOf(item);
        const int pair = brandFaviconPairIndex(host, item.title);
        const QString letter = brandFaviconLetter(host, item.title);
        QFont f = VeltoText::rowTitle(c).font();
        f.setPixelSize(15);
        f.setWeight(QFont::DemiBold);
        // The gradient pair, the letter and the font are all that varies between letter tiles. The
        // white text and the corner radius are fixed, so they needn't be in the key.
        const QString key = QStringLiteral("L%1|%2|%3").arg(pair).arg(letter, f.key());
        drawTile(p, iconRect, key, [&](QPainter& tp, const QRectF& at) {
            const auto [top, bottom] = brandFaviconPair(pair);
            QLinearGradient g(at.topLeft(), at.bottomRight());
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            tp.setPen(Qt::NoPen);
            tp.setBrush(g);
            tp.drawRoundedRect(at, 8, 8);
            tp.setFont(f);
            tp.setPen(Qt::white);
            tp.drawText(at, Qt::AlignCenter, letter);
        });
    } else {
        const CategoryTint tint = resolveCategoryTint(categoryKeyOf(item.kind), c);
        // The colours are part of the key, so after a theme change new tiles are drawn instead of
        // the old theme's images coming back.
        const QString key = QStringLiteral("K%1|%2|%3")
                                .arg(int(tint.icon))
                                .arg(tint.background.rgba())
                                .arg(tint.foreground.rgba());
        drawTile(p, iconRect, key,
                 [&](QPainter& tp, const QRectF& at) { paintCategoryIcon(&tp, at, 8, tint); });
    }
    // The texts live between `x` and `right`. A badge moves `right` to the left, and both text
    // lines respect it.
    qreal x = iconRect.right() + 12;
    qreal right = content.right();

    // Badge at the right.
    QString badge;
    bool aiBadge = false;
    // There is room for one badge, and access by AI takes precedence: an item that also has a tag
    // shows "AI" and not the tag.
    if (item.aiReadable) {
        badge = QStringLiteral("AI");
        aiBadge = true;
    } else if (const auto tag = plainTag(item)) {
        badge = *tag;
    }
    if (!badge.isEmpty()) {
        QFont f = VeltoText::caption(c).font();
        f.setPixelSize(10);
        p->setFont(f);
        // Cut only a badge wider than the 80 pixels allowed: eliding to the text's own measured
        // width can drop a short text ("AI") to a bare ellipsis.
        const QString fontKey = f.key();
        const int textWidth = int(std::ceil(shaped(f, fontKey, badge).advance));
        // The text gets 7 pixels on each side up to a width of 80. A text 30 wide makes a badge of
        // 44 and is left whole; one 70 wide would need 84, so the badge is 80 and the text is cut
        // to 66.
        const qreal bw = std::min<qreal>(80, textWidth + 14);
        const QString shown =
            textWidth + 14 > 80 ? elided(f, fontKey, badge, 80 - 14, false) : badge;
        const QRectF br(right - bw, r.center().y() - 9, bw, 18);
        p->setPen(Qt::NoPen);
        // The control fill: the neutral soft fill is the pane's own colour.
        p->setBrush(aiBadge ? c.accentSoft : c.fill);
        p->drawRoundedRect(br, 9, 9);
        p->setPen(aiBadge ? c.accent : c.textSecondary);
        drawLine(p, f, fontKey, br, Qt::AlignCenter | Qt::TextDontClip, shown);
        right = br.left() - 6;
    }

    // Title with the matches marked, then the favourite star.
    const VeltoTextStyle titleStyle = VeltoText::rowTitle(c);
    const VeltoTextStyle matchStyle = titleStyle.withColor(c.accent).withWeight(500);
    const QList<SecondLinePart> second = secondLineParts(w, item);
    const bool twoLines = !second.isEmpty();
    // With a second line the title starts at the top of the content; alone, it is centred on the
    // row.
    const qreal titleTop = twoLines ? content.top() : r.center().y() - titleStyle.lineHeight() / 2;
    // The star is 12 wide and centred 12 past the title's end, so it reaches 12 + 6 = 18.
    // Reserving that much keeps it clear of the badge when the title is cut.
    const qreal starSpace = item.favorite ? 18 : 0;
    qreal tx = x;
    const qreal titleLimit = right - starSpace;
    const qreal titleLineHeight = titleStyle.lineHeight();
    // The title is drawn run by run, matched pieces in the accent colour, and `tx` carries the pen
    // position from one run to the next.
    for (const HighlightRun& run : highlightSpan(item.title, query, titleStyle, matchStyle)) {
        const QFont font = run.style.font();
        const QString fontKey = font.key();
        p->setFont(font);
        p->setPen(run.style.color);
        const qreal room = titleLimit - tx;
        if (room <= 0)
            break;
        const qreal advance = shaped(font, fontKey, run.text).advance;
        const bool cut = advance > room;
        const QString text = cut ? elided(font, fontKey, run.text, room, true) : run.text;
        drawLine(p, font, fontKey, QRectF(tx, titleTop, room, titleLineHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, text);
        // After a cut the pen moves by the width of the shortened text, so the star follows what
        // is really visible.
        tx += cut ? shaped(font, fontKey, text).advance : advance;
    }
    if (item.favorite)
        paintVeltoIcon(p, VeltoIcons::starFill,
                       QPointF(tx + 12, titleTop + titleStyle.lineHeight() / 2), 12, c.warning);
    if (twoLines) {
        VeltoTextStyle s = VeltoText::rowSubtitle(c);
        // Figures of equal width keep numbers such as dates or card digits from shifting between
        // rows.
        s.tabularFigures = true;
        if (item.isPasskey())
            s = s.withColor(c.accent);
        const QFont font = s.font();
        const QString fontKey = font.key();
        p->setFont(font);
        const qreal top = titleTop + titleStyle.lineHeight() + 2;
        const qreal lineHeight = s.lineHeight();
        qreal sx = x;
        // One line: the reminder's state in its colour, the project label after a folder icon,
        // the subtitle (a passkey's after the fingerprint icon), cut with an ellipsis at the end.
        for (qsizetype i = 0; i < second.size() && sx < right; ++i) {
            const SecondLinePart& part = second.at(i);
            if (part.folder) {
                // The icon is one pixel smaller than the text, with 12 standing in for a style
                // that gives no size.
                const qreal size = (s.size > 0 ? s.size : 12) - 1;
                paintVeltoIcon(p, VeltoIcons::folder, QPointF(sx + size / 2, top + lineHeight / 2),
                               size, c.textSecondary);
                sx += size + 3;
            } else if (i == second.size() - 1 && item.isPasskey()) {
                paintVeltoIcon(p, VeltoIcons::fingerprint, QPointF(sx + 5.5, top + lineHeight / 2),
                               11, c.accent);
                sx += 11 + 4;
            }
            // The separator belongs to the part before it: it is measured and cut with that part
            // and takes its colour. The last part gets none.
            QString text = part.text;
            if (i + 1 < second.size())
                text += QStringLiteral(" · ");
            const qreal room = right - sx;
            if (room <= 0)
                break;
            const qreal advance = shaped(font, fontKey, text).advance;
            const bool cut = advance > room;
            if (cut)
                text = elided(font, fontKey, text, room, true);
            p->setPen(part.color.value_or(s.color));
            drawLine(p, font, fontKey, QRectF(sx, top, room, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
            // The ellipsis ends the line. Going on could put a sliver of the next part behind it.
            if (cut)
                break;
            sx += advance;
        }
    }
    p->restore();
}

// ---- panel ----

namespace {

// The list's view: rows are painted by the delegate; the hovered row is tracked for its fill.
class RowListView final : public QListView {
public:
    RowListView(ItemRowDelegate* delegate, QWidget* parent)
        : QListView(parent), _delegate(delegate) {
        // Without tracking, Qt sends mouse moves only while a button is held, and the hover fill
        // would not follow the pointer.
        setMouseTracking(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(this);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // The selected item lives in a provider and the delegate paints its mark, so the view's
        // own selection is switched off and the two can't disagree.
        setSelectionMode(QAbstractItemView::NoSelection);
        setUniformItemSizes(false);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        // Below the last row indexAt() gives an invalid index, whose row is -1. That clears the
        // hover, since no row has that number.
        const int row = indexAt(event->position().toPoint()).row();
        if (row != _delegate->hoveredRow) {
            updateRow(_delegate->hoveredRow);
            _delegate->hoveredRow = row;
            updateRow(row);
        }
        QListView::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        // The row is asked to repaint before its number is forgotten; the paint itself comes later
        // and then finds no hover.
        updateRow(_delegate->hoveredRow);
        _delegate->hoveredRow = -1;
        QListView::leaveEvent(event);
    }

private:
    // Paints one row again (the hover fill comes and goes on a row, not on the whole list).
    void updateRow(int row) {
        // The hovered row is kept as a number across list changes, so after a filter it may lie
        // beyond the end of the shorter list.
        if (row >= 0 && model() && row < model()->rowCount())
            viewport()->update(visualRect(model()->index(row, 0)));
    }

    ItemRowDelegate* _delegate;
};

// The 30 x 30 new-item square: the accent's plus on its soft fill, the accent at 20 % under
// the pointer and 28 % while pressed.
class CreateButton final : public VeltoPressable {
public:
    CreateButton(std::function<void()> onTap, const QString& label, QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("newItemButton"));
        veltoSetAccessibleRole(this, QAccessible::Button);
        setAccessibleName(label);
        setToolTip(label);
        setFixedSize(30, 30);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap) {
            // Runs a copy, because the callback may lead to this button being destroyed, and the
            // stored function would then be destroyed while it runs.
            auto callback = _onTap;
            callback();
        }
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QColor fill = c.accentSoft;
        if (isPressed() || isHovered()) {
            fill = c.accent;
            // Pressed is tested first, since a pressed button is usually hovered too and should
            // show the stronger tint.
            fill.setAlphaF(isPressed() ? 0.28 : 0.20);
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        paintVeltoIcon(&p, VeltoIcons::plus, QRectF(rect()).center(), 15, c.accent);
    }

private:
    std::function<void()> _onTap;
};

// A rounded fill in a token colour, inset from the widget's edges (the pane's cards and lines).
class InsetFill final : public QWidget {
public:
    // The colour is given as a function of the scheme and asked for at each paint, so the fill
    // follows a theme change without being told. The inset moves only the fill; child layouts have
    // to add it to their own margins.
    InsetFill(std::function<QColor(const VeltoColorScheme&)> color, QMarginsF inset, qreal radius,
              QWidget* parent = nullptr)
        : QWidget(parent), _color(std::move(color)), _inset(inset), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color(velto(this)));
        p.drawRoundedRect(QRectF(rect()).marginsRemoved(_inset), _radius, _radius);
    }

private:
    std::function<QColor(const VeltoColorScheme&)> _color;
    QMarginsF _inset;
    qreal _radius;
};

}  // namespace

// Builds the pane from top to bottom, then the timer and the provider listeners, and fills it
// last. recompute() touches the banners, the count line, the hint, the log line, the model and the
// stack, so it must not run before all of them exist.
ItemListPanel::ItemListPanel(state::ProviderContainer& ref,
                             std::function<void(const VaultItem&)> onOpenItem,
                             std::function<void()> onNewItem, QWidget* parent)
    : QWidget(parent),
      _ref(ref),
      _onOpenItem(std::move(onOpenItem)),
      _onNewItem(std::move(onNewItem)) {
    setObjectName(QStringLiteral("itemListPanel"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);

    // The notices stack above the search line; the AI section swaps the intro for the set-up
    // strip. Hidden banners take no space.
    auto* banners = new QVBoxLayout;
    banners->setContentsMargins(0, 0, 0, 0);
    banners->setSpacing(0);
    banners->addWidget(new AppNoticeBanner(_ref, false, this));
    banners->addWidget(new AutofillHintBanner(_ref, this));
    _aiSetup = new AiSetupBanner(_ref, this);
    _aiIntro = new AiIntroBanner(_ref, this);
    banners->addWidget(_aiSetup);
    banners->addWidget(_aiIntro);
    col->addLayout(banners);
    col->addSpacing(2);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->setSpacing(6);
    _searchText = new VeltoTextController({}, this);
    // The callback uses the debounce timer and the list, which are made further down, so nothing
    // may change the search text before the constructor has got there.
    _search = new VeltoSearchBar(
        l10n.pick("Search passwords, sites, usernames…", "搜索密码、网站、用户名…"), _searchText,
        [this](const QString& text) { searchChanged(text); }, this);
    _search->setObjectName(QStringLiteral("vaultSearch"));
    _search->input()->setAccessibleName(l10n.pick("Search", "搜索"));
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(new CreateButton(
        [this] {
            if (_onNewItem)
                _onNewItem();
        },
        l10n.pick("New item", "创建新条目"), this));
    col->addLayout(searchRow);
    // The focus node belongs to the provider container and may call back after this pane has gone,
    // so the callback holds a pointer that turns null with the search bar.
    QPointer<VeltoSearchBar> search(_search);
    _ref.read(searchFocusNodeProvider)->attach(_search, [search] {
        if (search)
            search->input()->setFocus(Qt::ShortcutFocusReason);
    });

    _countRow = new QWidget(this);
    auto* countLine = new QHBoxLayout(_countRow);
    countLine->setContentsMargins(10, 0, 10, 0);
    _count = new VeltoLabel({}, [](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::caption(c);
        s.tabularFigures = true;
        return s;
    });
    _count->setMaxLines(1);
    _count->setMaximumWidth(180);
    auto* countTap = new VeltoTapTarget(
        _count, l10n.pick("Sort", "排序"), [this] { openSortMenu(); }, true, {}, _countRow);
    countTap->setObjectName(QStringLiteral("sortMenuButton"));
    _emptyTrash = new VeltoButton(
        l10n.pick("Empty", "清空"), [this] { emptyTrash(); },
        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm}, _countRow);
    _emptyTrash->setObjectName(QStringLiteral("emptyTrashButton"));
    countLine->addStretch(1);
    countLine->addWidget(countTap);
    countLine->addWidget(_emptyTrash);
    countLine->addStretch(1);
    col->addWidget(_countRow);

    _aiHint = buildAiHint();
    col->addWidget(_aiHint);
    _aiLog = buildAiLogLine();
    col->addWidget(_aiLog);
    _deletedVaults = new DeletedVaultsSection(_ref, QMargins(8, 4, 8, 0), this);
    col->addWidget(_deletedVaults);

    _stack = new QStackedWidget(this);
    _model = new ItemListModel(this);
    _delegate = new ItemRowDelegate(this);
    // Set before the delegate is given to the view, because paint() reads its entries straight
    // from this model.
    _delegate->model = _model;
    _list = new RowListView(_delegate, _stack);
    _list->setObjectName(QStringLiteral("itemList"));
    _list->setAccessibleName(l10n.pick("Items", "条目"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _delegate->fade = new RowFadeIn(_list->viewport());
    // Site icons arrive as they are looked up: the rows showing that site repaint.
    _delegate->favicons = new ItemFavicons(_ref, this);
    connect(_delegate->favicons, &ItemFavicons::arrived, _list->viewport(),
            [this] { _list->viewport()->update(); });
    // Both objects are watched: key presses reach the list itself, mouse presses reach its
    // viewport.
    _list->installEventFilter(this);
    _list->viewport()->installEventFilter(this);
    connect(_list, &QListView::clicked, this, &ItemListPanel::rowClicked);
    _emptyHolder = new QWidget(_stack);
    new QVBoxLayout(_emptyHolder);
    _stack->addWidget(_list);
    _stack->addWidget(_emptyHolder);
    col->addWidget(_stack, 1);

    _debounce = _ref.read(clockProvider)->createTimer(platform::Timer::Kind::singleShot, [this] {
        // The order matters: the text is marked as pending before recompute(), so that an empty
        // result doesn't show the empty state yet, and runDeepSearch() lifts the mark when its
        // answer is in.
        _query.query = _searchText->text();
        _deepPending = _query.query.trimmed();
        recompute();
        runDeepSearch(_searchText->text());
    });

    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { recompute(); });
    // A new selection changes which row is marked, not which rows are listed.
    _ref.listen(selectedItemIdProvider, this, [this](const auto&, const auto&) {
        // Only the rows that lose and take the mark are painted again.
        const std::optional<QString> before = _delegate->selectedId;
        _delegate->selectedId = _ref.read(selectedItemIdProvider);
        // Either id may be none or belong to an item that isn't listed; such an id has no row and
        // nothing is repainted for it.
        for (const auto& id : {before, _delegate->selectedId}) {
            const int row = id ? _model->rowOf(*id) : -1;
            if (row >= 0)
                _list->viewport()->update(_list->visualRect(_model->index(row)));
        }
        // Also catches a selection made outside this pane: it is scrolled into view if listed, and
        // replaced if not.
        keepSelection();
    });
    _ref.listen(sidebarSelectionProvider, this, [this](const auto&, const auto&) { recompute(); });
    // The access log and the AI hint show in the AI section alone, the deleted vaults in the
    // trash alone: elsewhere their changes leave the pane as it is (the access log comes in
    // right after an unlock, beside the first list).
    const auto recomputeIn = [this](SidebarSection section) {
        // Compares with the section of the last recompute(), which is the one on screen. A later
        // change of section recomputes anyway and reads the current log, hint and vaults then.
        return [this, section](const auto&, const auto&) {
            if (_query.selection.section == section)
                recompute();
        };
    };
    _ref.listen(aiAccessLogProvider, this, recomputeIn(SidebarSection::aiReadable));
    _ref.listen(aiHintDismissedProvider, this, recomputeIn(SidebarSection::aiReadable));
    _ref.listen(deletedVaultsProvider, this, recomputeIn(SidebarSection::trash));
    recompute();
}

ItemListPanel::~ItemListPanel() = default;

// The ids of the shown items in list order, made at the first request and kept until recompute()
// resets them, so holding down an arrow key doesn't rebuild the list at each step.
QStringList ItemListPanel::shownIds() const {
    if (!_shownIds) {
        QStringList ids;
        ids.reserve(_shown.size());
        for (const VaultItem* item : _shown)
            ids << item->id;
        _shownIds = std::move(ids);
    }
    return *_shownIds;
}

// Makes the card but doesn't place it: the constructor adds it to the column, and a language
// change swaps in a new one. recompute() decides whether it is visible.
QWidget* ItemListPanel::buildAiHint() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A soft accent card: the explanation with "Learn more ›" under it and a close button. A
    // tap on the card opens the AI assistants page.
    auto* card = new InsetFill([](const VeltoColorScheme& c) { return c.accentSoft; },
                               QMarginsF(10, 2, 10, 2), 10, this);
    card->setObjectName(QStringLiteral("aiReadableHint"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 8, 12, 8);
    row->setSpacing(8);
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new VeltoIcon(VeltoIcons::info, 14);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString text = l10n.pick(
        "These items are available to AI assistants. The AI can only read, edit or delete these "
        "— everything else stays invisible to it.",
        "这些条目已开放给 AI 助手,AI 只能读 / 改 / 删这里的,其余账号看不到。");
    auto* body = new VeltoLabel(
        text, [](const VeltoColorScheme& c) { return VeltoText::caption(c).withColor(c.accent); });
    body->setWrap(true);
    texts->addWidget(body);
    texts->addWidget(
        new VeltoLabel(l10n.pick("Learn more ›", "了解 ›"), [](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(c.accent).withWeight(500);
        }));
    line->addLayout(texts, 1);
    // The callbacks hold the container and not the pane, so they don't depend on `this`; the
    // container has to outlive the card.
    state::ProviderContainer& ref = _ref;
    auto* tap = new VeltoTapTarget(
        content, text,
        [&ref] {
            // If the page can't be opened and this throws a standard exception, the tap does
            // nothing.
            try {
                ref.read(navigationProvider)->push(QStringLiteral("/settings/mcp"));
            } catch (const std::exception&) {
            }
        },
        true, {}, card);
    row->addWidget(tap, 1);
    auto* close = new VeltoIconButton(
        VeltoIcons::close,
        [&ref] {
            // Setting the provider hides the card through the listener that recomputes the AI
            // section. The second call passes the choice on to the preferences.
            ref.set(aiHintDismissedProvider, true);
            ref.read(preferencesServiceProvider)->setAiHintDismissed();
        },
        l10n.pick("Dismiss", "关闭提示"), 22, card);
    close->setObjectName(QStringLiteral("aiHintDismiss"));
    row->addWidget(close, 0, Qt::AlignTop);
    return card;
}

// Returns the tap target that wraps the line. The title and count labels are kept as members
// because their texts change later: the title with the language, the count at each recompute() in
// the AI section.
QWidget* ItemListPanel::buildAiLogLine() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A 32-high muted line; a tap loads the log again and opens it.
    auto* line = new InsetFill([](const VeltoColorScheme& c) { return c.surfaceMuted; },
                               QMarginsF(10, 0, 10, 0), 8);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(20, 0, 18, 0);
    row->setSpacing(6);
    const auto secondary = [](const VeltoColorScheme& c) { return c.textSecondary; };
    auto* clock = new VeltoIcon(VeltoIcons::clock, 13);
    clock->setColorFn(secondary);
    row->addWidget(clock);
    // One line each, in the middle of the line's height (a wrapping label paints at its top),
    // in the secondary colour: the caption's tertiary is too faint on the muted fill.
    _aiLogTitle = new VeltoLabel(
        l10n.pick("Access log", "访问记录"),
        [](const VeltoColorScheme& c) { return VeltoText::caption(c).withColor(c.textSecondary); });
    _aiLogTitle->setWrap(false);
    row->addWidget(_aiLogTitle);
    row->addStretch(1);
    _aiLogCount = new VeltoLabel({}, [](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::caption(c).withColor(c.textSecondary);
        s.tabularFigures = true;
        return s;
    });
    _aiLogCount->setWrap(false);
    row->addWidget(_aiLogCount);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronRight, 13);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
    row->addWidget(chevron);
    QPointer<ItemListPanel> self(this);
    auto* tap = new VeltoTapTarget(line, l10n.pick("Access log", "访问记录"), [self] {
        if (!self)
            return;
        // Dropping the cached log comes before the dialog opens, so that neither the dialog nor
        // the count relies on the entries loaded earlier.
        self->_ref.invalidate(aiAccessLogProvider);
        (void)showAiAccessLogDialog(self->window(), self->_ref);
    });
    tap->setObjectName(QStringLiteral("aiAccessSummary"));
    tap->setCursor(Qt::PointingHandCursor);
    tap->setFixedHeight(32);
    tap->setParent(this);
    return tap;
}

void ItemListPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The count line, group headers and empty state are texts of the window's language; the
    // change arrives while every widget of the window is visited, so the rows follow after it.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] {
            _search->input()->setHint(AppLocalizations::of(this).pick(
                "Search passwords, sites, usernames…", "搜索密码、网站、用户名…"));
            _aiLogTitle->setText(AppLocalizations::of(this).pick("Access log", "访问记录"));
            // The AI section's hint is made again in the new language, in the same place.
            QWidget* hint = buildAiHint();
            // replaceWidget() hands back the old layout item, which the caller owns; deleting it
            // doesn't delete the widget. The old card is therefore hidden and removed separately,
            // and the member is changed before recompute() sets the visibility.
            delete layout()->replaceWidget(_aiHint, hint);
            _aiHint->hide();
            _aiHint->deleteLater();
            _aiHint = hint;
            recompute();
        });
}

// Runs at each change of the text. Clearing the field takes effect at once; other text waits until
// typing pauses, while whatever belonged to the former text is dropped right away.
void ItemListPanel::searchChanged(const QString& text) {
    // Stopped first, so a timer started for the former text can't fire after the field was
    // cleared.
    _debounce->stop();
    _deepPending.clear();
    if (text.isEmpty()) {
        _query.query.clear();
        _query.deepIds.clear();
        recompute();
        return;
    }
    if (!_query.deepIds.isEmpty()) {
        // These ids answered the former text and say nothing about the new one.
        _query.deepIds.clear();
        // Only rows listed through the deep search's ids go; when there are none the rows stay
        // and only their hidden-field marks are painted away.
        if (_index.lastDeepOnlyCount() > 0) {
            recompute();
        } else {
            // The delegate has its own copy of the ids, which recompute() would otherwise replace.
            _delegate->deepIds.clear();
            _list->viewport()->update();
        }
    }
    // Each keystroke starts the wait anew: with keys 100 ms apart the search runs once, 220 ms
    // after the last one.
    _debounce->start(std::chrono::milliseconds(220));
}

// Looks for the text in the items' hidden fields and lists the finds as well. The text is taken by
// value because the coroutine goes on after its caller has returned, when a reference could lead
// nowhere.
QCoro::Task<void> ItemListPanel::runDeepSearch(QString text) {
    QPointer<ItemListPanel> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto service = _ref.notifier(vaultServiceProvider);
    QSet<QString> ids;
    // A failed search counts as one without finds. It must go on from here, since the pending mark
    // below has to be lifted for the empty state to appear.
    try {
        ids = co_await service->searchDeepIds(trimmed);
    } catch (...) {
    }
    // While this waited, the pane may have been destroyed or the text changed. An answer for "ab"
    // that comes in when the field says "abc" is dropped; the timer for "abc" starts a search of
    // its own.
    if (!self || _searchText->text().trimmed() != trimmed)
        co_return;
    // Lifted before recompute(), which would otherwise go on holding back the empty state.
    _deepPending.clear();
    _query.deepIds = ids;
    recompute();
}

// Works out the whole pane again from the providers and _query. It can be called at any time after
// construction and reuses what it can: the index keeps its sort keys for an unchanged list, and
// the model repaints in place when the rows are the same.
void ItemListPanel::recompute() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto service = _ref.notifier(vaultServiceProvider);
    const ItemRows items = _ref.read(vaultServiceProvider);
    const SidebarSelection selection = _ref.read(sidebarSelectionProvider);
    _query.selection = selection;
    std::shared_ptr<UsageStatsService> usage;
    // Usage counts are a help for sorting, not a need: if they can't be read the pointer stays
    // null and each item scores 0.
    try {
        usage = _ref.read(usageStatsServiceProvider);
    } catch (...) {
    }
    const QDateTime now = _ref.read(clockProvider)->now();
    // The index must hold the new list before it is asked for rows, because the pointers in _shown
    // lead into the list it holds.
    _index.setItems(items);
    _shown = _index.apply(_query, *service, usage.get(), now);
    _shownIds.reset();
    // The delegate gets the text, ids and selection before the model changes, so the repaint that
    // follows marks matches for the new query.
    _delegate->query = _query.query;
    _delegate->deepIds = _query.deepIds;
    _delegate->selectedId = _ref.read(selectedItemIdProvider);
    QList<ListEntry> entries = _index.entries(l10n, _shown, _query, now);
    // Rows of one height (a search ranked by use has no headers) are laid out without asking
    // each row its size.
    _list->setUniformItemSizes(!ItemListModel::hasHeaders(entries));
    // The model receives the index's own copy of the rows, the one the entries point into, and so
    // keeps them alive for as long as it shows them.
    _model->setEntries(_index.items(), std::move(entries));

    _count->setText(countLabel(l10n, int(_shown.size()), effectiveSortMode(_query)));
    const bool trash = selection.section == SidebarSection::trash;
    _emptyTrash->setVisible(trash && !_shown.isEmpty());
    const bool ai = selection.section == SidebarSection::aiReadable;
    _aiHint->setVisible(ai && !_shown.isEmpty() && !_ref.read(aiHintDismissedProvider));
    _aiLog->setVisible(ai);
    _aiIntro->setAllowed(!ai);
    _aiSetup->setAllowed(ai);
    _deletedVaults->setAllowed(trash);
    if (ai) {
        int count = 0;
        const auto log = _ref.read(aiAccessLogProvider);
        if (log.value()) {
            // 604800 seconds are 7 x 24 x 3600, seven days. An entry exactly that old is no longer
            // counted, and a log without a value counts as 0.
            const QDateTime since = now.addSecs(-604800);
            for (const auto& entry : *log.value())
                count += entry.at > since ? 1 : 0;
        }
        const QString text =
            l10n.pick(QString::number(count) + QStringLiteral(" in 7 days"),
                      QStringLiteral("近 7 天 ") + QString::number(count) + QStringLiteral(" 次"));
        _aiLogCount->setText(text);
        _aiLog->setAccessibleName(l10n.pick("Access log", "访问记录") + QLatin1Char(',') + text);
    }

    // Nothing listed for the text yet, but the hidden fields are still being searched for it:
    // the pane says "No matching items" and lets go of the selection only once that answer is
    // in, rather than showing the empty state and the list again a moment later.
    if (_shown.isEmpty() && !_deepPending.isEmpty() && _deepPending == _query.query.trimmed() &&
        _searchText->text().trimmed() == _deepPending)
        return;

    // In the trash the deleted vaults are the content when no item is there to list.
    const bool vaultsAreContent =
        trash && _searchText->text().isEmpty() && _deletedVaults->hasEntries();
    if (_shown.isEmpty() && vaultsAreContent) {
        // The list's place is left blank under the deleted vaults, and an empty state from an
        // earlier pass is hidden but kept for later.
        _stack->setCurrentWidget(_emptyHolder);
        if (_empty)
            _empty->hide();
    } else if (_shown.isEmpty()) {
        const EmptyStateSpec spec =
            emptyStateFor(l10n, selection, !items.isEmpty(), _searchText->text());
        // The widget is built again only when its contents differ, so typing on in a search
        // without results leaves it standing. Deleting the old one also takes it out of the
        // layout, and on the first pass there is nothing to delete.
        if (!_emptySpec || !(*_emptySpec == spec)) {
            delete _empty;
            VeltoButton* add = nullptr;
            if (spec.addFirstItem)
                add = new VeltoButton(l10n.pick("Add your first item", "添加第一个条目"),
                                      [this] {
                                          if (_onNewItem)
                                              _onNewItem();
                                      },
                                      {.leadingIcon = VeltoIcons::plus});
            _empty = new VeltoEmptyState(spec.icon, spec.title, spec.message, add, _emptyHolder);
            _empty->setObjectName(QStringLiteral("itemListEmpty"));
            _emptyHolder->layout()->addWidget(_empty);
            _emptySpec = spec;
        }
        // Needed even when the widget is reused, since the branch for deleted vaults may have
        // hidden it.
        _empty->show();
        _stack->setCurrentWidget(_emptyHolder);
    } else {
        _stack->setCurrentWidget(_list);
    }
    // Comes last because it may scroll to the selected row, which needs the new rows in the model
    // and the list.
    keepSelection();
}

// Brings the selection in line with the shown rows after a recompute() or a change of the
// selection. It chooses a target when the section changed or the selected row is gone, and scrolls
// to a selection it hasn't shown before.
void ItemListPanel::keepSelection() {
    const QString key = sectionKey(_query.selection);
    const auto selected = _ref.read(selectedItemIdProvider);
    const bool stale = needsReselect(selected, _shown);
    if (key != _lastSectionKey || stale) {
        // The first pass has no former section, so it doesn't count as a change and doesn't clear
        // a search.
        const bool changed = _lastSectionKey && *_lastSectionKey != key;
        _lastSectionKey = key;
        const auto remembered = _rememberedBySection.contains(key)
                                    ? std::optional<QString>(_rememberedBySection.value(key))
                                    : std::nullopt;
        // Chosen from the rows as filtered now. If the search is cleared below, recompute() runs
        // again and checks the choice against the full list.
        const auto target = autoSelectTarget(selected, remembered, _shown);
        const bool clearSearch = changed && !_searchText->text().isEmpty();
        // After this pass: the selection's own listeners mark the row.
        QPointer<ItemListPanel> self(this);
        // The write waits for the event loop because this method is itself called from provider
        // listeners. By then the pane may be gone, hence the guarded pointer.
        QTimer::singleShot(0, this, [self, target, clearSearch] {
            if (!self)
                return;
            if (clearSearch) {
                // A search typed in the former section isn't carried over. The timer is stopped
                // too, or the old text could be applied to the new section.
                self->_debounce->stop();
                self->_searchText->clear();
                self->_query.query.clear();
                self->_query.deepIds.clear();
            }
            // Writing the same value again could call the listeners for nothing. A new value
            // brings keepSelection() back once more, and it then finds the selected row listed and
            // stops.
            if (self->_ref.read(selectedItemIdProvider) != target)
                self->_ref.set(selectedItemIdProvider, target);
            // The pointer is tested again because the listeners called by the write above may have
            // destroyed the pane.
            if (self && clearSearch)
                self->recompute();
        });
    }
    // Scrolls once per selection. Without this check each recompute() would pull the list back to
    // the selected row after the user had scrolled away.
    if (selected != _lastRevealedId) {
        _lastRevealedId = selected;
        if (selected)
            reveal(*selected);
    }
}

// Brings a row into view. A row that is fully visible stays where it is; one that is hidden or
// partly cut off is moved to the middle. An item that isn't listed is ignored.
void ItemListPanel::reveal(const QString& id) {
    const int row = _model->rowOf(id);
    if (row < 0)
        return;
    const QModelIndex index = _model->index(row);
    const QRect rect = _list->visualRect(index);
    if (!_list->viewport()->rect().contains(rect))
        _list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ItemListPanel::rowClicked(const QModelIndex& index) {
    const ListEntry& e = _model->entry(index.row());
    if (!e.item)
        return;
    // Copied, because writing the selection runs listeners that may replace the rows `e` leads
    // into, and the item is still needed for the callback.
    const VaultItem item = *e.item;
    // Remembered for this section, so coming back to it can select the same item again when the
    // current selection isn't listed there.
    _rememberedBySection.insert(sectionKey(_query.selection), item.id);
    _ref.set(selectedItemIdProvider, std::optional<QString>(item.id));
    if (_onOpenItem)
        _onOpenItem(item);
}

// Moves the selection by one step and remembers it as a click does, but doesn't open the item. At
// either end there is no target, so nothing is written.
void ItemListPanel::moveSelection(int delta) {
    const auto target = moveSelectionTarget(shownIds(), _ref.read(selectedItemIdProvider), delta);
    if (!target)
        return;
    _rememberedBySection.insert(sectionKey(_query.selection), *target);
    _ref.set(selectedItemIdProvider, target);
    reveal(*target);
}

bool ItemListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow and Enter keys of the number pad carry the keypad modifier, so that one is let
        // through. With Ctrl, Shift or another modifier the key goes on to the list.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
            // Taken here, so the view doesn't also move its own current row.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const auto selected = _ref.read(selectedItemIdProvider);
            for (const VaultItem* item : _shown) {
                if (selected && item->id == *selected && _onOpenItem) {
                    // The callback gets a copy and the loop ends right after it, because opening
                    // an item may lead to a recompute() that replaces _shown while it is being
                    // walked.
                    const VaultItem copy = *item;
                    _onOpenItem(copy);
                    break;
                }
            }
            // Enter is used up even when the selected item isn't listed and nothing was opened.
            return true;
        }
    }
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // The event was sent to the viewport, so its position is already in the coordinates
            // indexAt() expects.
            const QModelIndex index = _list->indexAt(mouse->position().toPoint());
            if (index.isValid() && _model->entry(index.row()).item)
                openQuickActions(index);
            // A right press on a header or below the rows opens no menu but is used up as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the item's menu and stays suspended until it closes. The list may change in the meantime,
// so it works on a copy of the item and doesn't touch the pane after the wait.
QCoro::Task<void> ItemListPanel::openQuickActions(QModelIndex index) {
    const ListEntry& e = _model->entry(index.row());
    if (!e.item)
        co_return;
    const VaultItem item = *e.item;
    // The menu hangs under the row: an invisible anchor over the row's rectangle.
    auto* anchor = new QWidget(_list->viewport());
    anchor->setGeometry(_list->visualRect(index));
    // The anchor lies over the row for as long as the menu is open, so it must let mouse events
    // through to the list.
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->show();
    // The anchor is a child of the viewport and may be destroyed with it while the menu is open.
    QPointer<QWidget> guard(anchor);
    state::ProviderContainer& ref = _ref;
    const QString id = item.id;
    // The callback selects the item before it marks it as being edited, so the two providers name
    // the same item. It holds the id and the container, not the pane.
    auto pending = showItemQuickActions(anchor, ref, item, [&ref, id] {
        ref.set(selectedItemIdProvider, std::optional<QString>(id));
        ref.set(editingItemIdProvider, std::optional<QString>(id));
    });
    co_await pending;
    if (guard)
        guard->deleteLater();
}

// One menu carries two choices: "fwd" and "rev" change the direction and keep the mode, the other
// values change the mode and keep the direction. An unknown value changes neither. Choosing a mode
// during a search also ends the order by usage, which applies only while no mode is chosen.
void ItemListPanel::chooseSort(const QString& value) {
    if (value == QLatin1String("fwd"))
        _query.reversed = false;
    else if (value == QLatin1String("rev"))
        _query.reversed = true;
    else if (const auto mode = sortModeFromValue(value))
        _query.sortMode = *mode;
    recompute();
}

QCoro::Task<void> ItemListPanel::openSortMenu() {
    QPointer<ItemListPanel> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<VeltoMenuItem<QString>> entries;
    for (ListSortMode m : {ListSortMode::title, ListSortMode::lastUsed, ListSortMode::updatedAt,
                           ListSortMode::createdAt})
        entries.append({sortModeValue(m), sortLabel(l10n, m)});
    entries.append({QStringLiteral("fwd"), l10n.pick("Normal order", "正序"), std::nullopt, true});
    entries.append({QStringLiteral("rev"), l10n.pick("Reversed", "倒序")});
    // The effective mode is ticked, not the chosen one, so the section's default carries a tick
    // before anything was picked.
    const QList<QString> checked = {
        sortModeValue(effectiveSortMode(_query)),
        _query.reversed ? QStringLiteral("rev") : QStringLiteral("fwd")};
    auto pending = showVeltoMenu<QString>(_count, nullptr, entries,
                                          {.checkedValues = checked, .minWidth = 150});
    const std::optional<QString> chosen = co_await pending;
    // Closing the menu without a choice leaves the order as it was. The pane may also have gone
    // while the menu was open.
    if (!chosen || !self)
        co_return;
    chooseSort(*chosen);
}

QCoro::Task<void> ItemListPanel::emptyTrash() {
    // The namespace is written out because this method has the same name and would hide the free
    // function. It is given the ids listed at this moment, so with a search typed those are the
    // matches and not the whole trash.
    auto emptied = ui::emptyTrash(this, _ref, shownIds());
    co_await emptied;
}

}  // namespace tessaro::ui
