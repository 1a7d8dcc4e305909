#include "vault_ui/editor/item_history_section.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/secure_field.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/mobile_sheet.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

namespace {

using OverlayRef = std::shared_ptr<QPointer<VeltoOverlay>>;

constexpr int kUndoMs = 6000;

VeltoButton* closeButton(const AppLocalizations& l, const OverlayRef& overlay) {
    auto* b = new VeltoButton(l.pick("Close", "关闭"),
                              [overlay] {
                                  if (*overlay)
                                      (*overlay)->dismiss();
                              },
                              {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    b->setObjectName(QStringLiteral("historyClose"));
    return b;
}

// A dialog of a fixed width: the title, the content (scrolling when the window is too short)
// and the action row.
VeltoOverlay* openFramed(QWidget* context, const QString& title, QWidget* content,
                         QList<QWidget*> actions, int width, const OverlayRef& guard,
                         const QString& name) {
    // The frame follows its body, and with it the history that arrives after the dialog opened.
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
    *guard = overlay;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    heading->setObjectName(QStringLiteral("historyDialogTitle"));
    heading->setWrap(true);
    col->addWidget(heading);
    col->addWidget(content);
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar(std::move(actions)), width, width);
    frame->setObjectName(name);
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

VeltoLabel* paragraph(const QString& text, const QString& name = {}) {
    auto* p = new VeltoLabel(
        text, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.5); });
    p->setWrap(true);
    if (!name.isEmpty())
        p->setObjectName(name);
    return p;
}

// "Then" / "Now" / "Since …": a value that copies through the concealed clipboard when present.
SecureField* valueRow(QWidget* context, state::ProviderContainer& ref, const QString& rowLabel,
                      const std::optional<QString>& value, bool secret, bool monospace,
                      const QString& copyLabel, const QString& itemId) {
    SecureFieldArgs args;
    args.label = rowLabel;
    args.value = value.value_or(QString());
    args.mask = secret && value ? SecureFieldMask::full : SecureFieldMask::none;
    args.monospace = monospace;
    args.overflow = SecureFieldOverflow::clamp;
    args.copyable = value.has_value();
    QPointer<QWidget> ctx(context);
    args.onCopy = [ctx, &ref, copyLabel, itemId](const QString& v) {
        if (ctx)
            (void)copySensitiveWithToast(ctx, ref, copyLabel, v, itemId);
    };
    return new SecureField(std::move(args));
}

QString timeLine(const AppLocalizations& l, const HistoryNode& node, const QString& time) {
    if (node.isCurrent)
        return l.pick("Current version · ", "当前版本 · ") + time;
    if (node.alt)
        return l.pick("Not applied at sync · ", "同步时未采用 · ") + time;
    return time;
}

QWidget* historyRowWidget(const HistoryRowEntry& row, std::function<void()> onTap) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(16, 10, 16, 10);
    h->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new VeltoLabel(row.title, &VeltoText::rowTitle);
    title->setObjectName(QStringLiteral("historyRowTitle"));
    title->setWrap(true);
    texts->addWidget(title);
    const bool current = row.isCurrent;
    const bool alt = row.isAlt;
    auto* sub = new VeltoLabel(row.subtitle, [current, alt](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::rowSubtitle(c);
        if (current)
            return s.withColor(c.accent);
        if (alt)
            return s.withColor(c.warning);
        return s;
    });
    sub->setObjectName(QStringLiteral("historyRowTime"));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    if (!onTap)
        return w;
    auto* chevron = new VeltoIcon(VeltoIcons::chevronRight, 13);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
    h->addWidget(chevron, 0, Qt::AlignVCenter);
    auto* target = new VeltoTapTarget(w, row.title, std::move(onTap));
    target->setObjectName(QStringLiteral("historyRow_%1").arg(row.node));
    return target;
}

}  // namespace

QString historyChangeSummary(const AppLocalizations& l, const QList<HistoryChange>& changes) {
    QStringList parts;
    const auto part = [&](HistoryChangeKind kind, const QString& en, const QString& zh) {
        QStringList labels;
        for (const HistoryChange& c : changes)
            if (c.kind == kind)
                labels << c.label;
        if (!labels.isEmpty())
            parts << l.pick(en, zh) + labels.join(QStringLiteral("、"));
    };
    part(HistoryChangeKind::changed, "Changed ", "修改了 ");
    part(HistoryChangeKind::added, "Added ", "新增 ");
    part(HistoryChangeKind::removed, "Removed ", "删除了 ");
    return parts.join(QStringLiteral(";"));
}

QList<HistoryRowEntry> historyRows(const AppLocalizations& l, const QList<HistoryNode>& timeline,
                                   const std::function<QString(const QDateTime&)>& formatTime) {
    QList<HistoryRowEntry> rows;
    int hidden = 0;
    const auto flush = [&] {
        if (hidden == 0)
            return;
        HistoryRowEntry caption;
        caption.caption = true;
        // English takes the singular for exactly one change; Chinese has one form.
        caption.title =
            l.pick(hidden == 1
                       ? QStringLiteral("%1 more change to favorites, tags or other settings")
                       : QStringLiteral("%1 more changes to favorites, tags or other settings"),
                   QStringLiteral("另有 %1 次只改了收藏、标签等设置"))
                .arg(hidden);
        rows << caption;
        hidden = 0;
    };
    for (int i = 0; i < timeline.size(); ++i) {
        const HistoryNode& node = timeline[i];
        const std::optional<HistoryNode> base = historyBaseOf(timeline, node);
        QList<HistoryChange> changes;
        if (base)
            changes = diffHistory(l, base->item, node.item);
        if (base && changes.isEmpty() && !node.isCurrent) {
            ++hidden;
            continue;
        }
        flush();
        HistoryRowEntry row;
        row.node = i;
        row.isCurrent = node.isCurrent;
        row.isAlt = node.alt.has_value();
        row.subtitle = timeLine(l, node, formatTime(node.time));
        if (!base) {
            if (node.alt)
                row.title = l.pick("Change not applied at sync", "同步时未采用的修改");
            else if (node.version == 1)
                row.title = l.pick("Created", "创建");
            else
                row.title = l.pick("Older changes aren't kept (last 10 versions only)",
                                   "更早的修改已不保留(只保留最近 10 个版本)");
        } else if (!changes.isEmpty()) {
            row.title = historyChangeSummary(l, changes);
            row.summary = row.title;
        } else {
            row.title = l.pick("No content changes", "内容没有变化");
            row.summary = QString();
        }
        rows << row;
    }
    flush();
    return rows;
}

ItemHistorySection::ItemHistorySection(state::ProviderContainer& ref, VaultItem item,
                                       QMargins insets, QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)), _insets(insets) {
    setObjectName(QStringLiteral("itemHistorySection"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(_insets);
    _layout->setSpacing(0);
    rebuild();
    (void)load();
}

ItemHistorySection::~ItemHistorySection() {
    *_alive = false;
}

void ItemHistorySection::setHost(VeltoOverlay* host, QWidget* reportOn) {
    _host = host;
    _reportOn = reportOn;
}

void ItemHistorySection::setItem(VaultItem item) {
    const bool reload = item.version != _item.version || item.id != _item.id;
    _item = std::move(item);
    if (!reload)
        return;
    _loading = true;
    rebuild();
    (void)load();
}

QCoro::Task<void> ItemHistorySection::load() {
    std::shared_ptr<bool> alive = _alive;
    const int serial = ++_serial;
    QList<HistoryNode> timeline;
    try {
        auto call = loadHistoryTimeline(_ref.notifier(vaultServiceProvider), _item.id);
        timeline = co_await call;
    } catch (...) {
        timeline.clear();  // shown as no history
    }
    if (!*alive || serial != _serial)
        co_return;
    _timeline = std::move(timeline);
    _loading = false;
    rebuild();
}

void ItemHistorySection::rebuild() {
    while (QLayoutItem* it = _layout->takeAt(0)) {
        if (it->widget())
            it->widget()->deleteLater();
        delete it;
    }
    if (_loading) {
        _layout->addWidget(new VeltoSkeletonLines(4, this));
        return;
    }
    if (_timeline.isEmpty())
        return;
    const AppLocalizations& l = AppLocalizations::of(this);
    _rows =
        historyRows(l, _timeline, [this](const QDateTime& t) { return formatInstant(this, t); });
    QList<QWidget*> children;
    for (const HistoryRowEntry& row : _rows) {
        if (row.caption) {
            auto* box = new QWidget;
            auto* bl = new QVBoxLayout(box);
            bl->setContentsMargins(16, 8, 16, 8);
            auto* c = new VeltoLabel(row.title, &VeltoText::caption, box);
            c->setObjectName(QStringLiteral("historyCaption"));
            c->setWrap(true);
            bl->addWidget(c);
            children << box;
            continue;
        }
        std::function<void()> tap;
        if (!row.isCurrent) {
            const int node = row.node;
            QPointer<ItemHistorySection> self(this);
            tap = [self, node] {
                if (self)
                    self->openVersion(node);
            };
        }
        children << historyRowWidget(row, std::move(tap));
    }
    _layout->addWidget(new VeltoFieldGroup(children, this));
}

VeltoOverlay* ItemHistorySection::openVersion(int index) {
    if (index < 0 || index >= _timeline.size() || _timeline.isEmpty())
        return nullptr;
    const AppLocalizations& l = AppLocalizations::of(this);
    const HistoryNode node = _timeline[index];
    const HistoryNode latest = _timeline.first();
    std::optional<QString> summary;
    for (const HistoryRowEntry& r : _rows)
        if (r.node == index)
            summary = r.summary;
    QWidget* context = window();
    QPointer<QWidget> reportOn = _reportOn ? _reportOn : QPointer<QWidget>(context);
    QPointer<VeltoOverlay> host = _host;
    state::ProviderContainer& ref = _ref;
    auto guard = std::make_shared<QPointer<VeltoOverlay>>();
    // Both restores close the version dialog and the history dialog, then report beneath.
    const auto closeAll = [guard, host] {
        if (*guard)
            (*guard)->dismiss();
        if (host)
            host->dismiss();
    };

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    if (node.alt)
        col->addWidget(paragraph(
            l.pick("Both devices edited this item before syncing. The later edit took effect, so "
                   "this version wasn't applied. You can restore any field you need below.",
                   "同步前两台设备都改了这一条,按时间后改的那次生效,这一版没被采用。需要的字段可以"
                   "在下面恢复回来。"),
            QStringLiteral("historyAltNote")));
    if (summary && !summary->isEmpty()) {
        col->addWidget(new VeltoFieldSectionHeader(l.pick("This save", "这次保存")));
        col->addWidget(paragraph(*summary, QStringLiteral("historyThisSave")));
    }
    col->addWidget(new VeltoFieldSectionHeader(l.pick("Different from now", "和现在不同的内容")));
    const QList<HistoryChange> diffs = diffHistory(l, node.item, latest.item);
    for (const HistoryChange& change : diffs) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(
            new VeltoLabel(change.label,
                           [](const VeltoColorScheme& c) {
                               return VeltoText::rowTitle(c).withSize(13).withWeight(500).withColor(
                                   c.textPrimary);
                           }),
            1);
        const QString itemId = node.item.id;
        const VaultItem source = node.item;
        auto* link = new VeltoTextLink(
            l.pick("Restore this field", "恢复此字段"),
            [closeAll, reportOn, &ref, itemId, change, source] {
                closeAll();
                if (reportOn)
                    (void)restoreHistoryField(reportOn, ref, itemId, change.key, change.label,
                                              source);
            },
            VeltoText::section(velto(context)));
        link->setObjectName(QStringLiteral("historyRestoreField_%1").arg(change.key));
        h->addWidget(link);
        col->addWidget(line);
        col->addWidget(new VeltoFieldGroup(
            {valueRow(context, ref, l.pick("Then", "当时"), change.before, change.secret,
                      change.monospace, change.label, node.item.id),
             valueRow(context, ref, l.pick("Now", "现在"), change.after, change.secret,
                      change.monospace, change.label, node.item.id)}));
        col->addSpacing(16);
    }
    if (diffs.isEmpty())
        col->addWidget(paragraph(
            l.pick("This version has the same content as now.", "这个版本的内容和现在一样。"),
            QStringLiteral("historySameContent")));

    const QString itemId = node.item.id;
    auto* restoreAll = new VeltoButton(
        l.pick("Restore whole version", "恢复整个版本"),
        diffs.isEmpty() ? std::function<void()>()
                        : [closeAll, reportOn, &ref, itemId, node, latest] {
                              closeAll();
                              if (reportOn)
                                  (void)restoreHistoryVersion(reportOn, ref, itemId, node,
                                                              latest.version);
                          },
        {.variant = VeltoButtonVariant::primary,
         .size = VeltoButtonSize::sm,
         .leadingIcon = VeltoIcons::history});
    restoreAll->setObjectName(QStringLiteral("historyRestoreAll"));
    const QString title = l.pick("Version from " + formatInstant(this, node.time),
                                 formatInstant(this, node.time) + " 的版本");
    return openFramed(context, title, content, {restoreAll, closeButton(l, guard)}, 440, guard,
                      QStringLiteral("historyVersionDialog"));
}

VeltoOverlay* openItemHistory(QWidget* context, state::ProviderContainer& ref, VaultItem item) {
    const AppLocalizations& l = AppLocalizations::of(context);
    if (layoutModeOf(context) == LayoutMode::mobile) {
        // The phone layout's bottom sheet, the section inset from its edges.
        auto* section = new ItemHistorySection(ref, std::move(item), QMargins(16, 0, 16, 16));
        section->setObjectName(QStringLiteral("historySheetSection"));
        MobileSheetOverlay* sheet =
            openMobileSheet(context, section, {.title = l.pick("View history", "查看历史版本")});
        sheet->sheet()->setObjectName(QStringLiteral("historySheet"));
        sheet->sheet()->setAccessibleName(l.pick("View history", "查看历史版本"));
        section->setHost(sheet, context);
        return sheet;
    }
    auto guard = std::make_shared<QPointer<VeltoOverlay>>();
    auto* section = new ItemHistorySection(ref, std::move(item));
    VeltoOverlay* overlay =
        openFramed(context, l.pick("View history", "查看历史版本"), section,
                   {closeButton(l, guard)}, 460, guard, QStringLiteral("historyDialog"));
    section->setHost(overlay, context);
    return overlay;
}

QCoro::Task<void> showItemHistory(QWidget* context, state::ProviderContainer& ref, VaultItem item) {
    VeltoOverlay* overlay = openItemHistory(context, ref, std::move(item));
    auto pending = overlay->result();
    co_await pending;
}

namespace {

// The field history's body: a placeholder until the timeline is there, then one line per run.
class FieldHistoryBody : public QWidget {
public:
    FieldHistoryBody(QWidget* context, state::ProviderContainer& ref, QString key, VaultItem item,
                     QString label, bool monospace, bool secret, OverlayRef overlay)
        : _context(context),
          _ref(ref),
          _key(std::move(key)),
          _item(std::move(item)),
          _label(std::move(label)),
          _monospace(monospace),
          _secret(secret),
          _overlay(std::move(overlay)) {
        setObjectName(QStringLiteral("fieldHistoryBody"));
        _layout = new QVBoxLayout(this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->addWidget(new VeltoSkeletonLines(3, this));
        (void)load();
    }
    ~FieldHistoryBody() override { *_alive = false; }

private:
    QCoro::Task<void> load() {
        std::shared_ptr<bool> alive = _alive;
        QList<HistoryNode> timeline;
        try {
            auto call = loadHistoryTimeline(_ref.notifier(vaultServiceProvider), _item.id);
            timeline = co_await call;
        } catch (...) {
            timeline.clear();
        }
        if (!*alive)
            co_return;
        present(timeline);
    }

    void present(const QList<HistoryNode>& timeline) {
        while (QLayoutItem* it = _layout->takeAt(0)) {
            if (it->widget())
                it->widget()->deleteLater();
            delete it;
        }
        const AppLocalizations& l = AppLocalizations::of(this);
        const QList<FieldHistoryRun> runs = fieldHistory(l, timeline, _key);
        if (runs.size() <= 1) {
            _layout->addWidget(paragraph(l.pick("This field hasn't changed.", "这个字段没有改过。"),
                                         QStringLiteral("fieldHistoryUnchanged")));
            return;
        }
        QList<QWidget*> lines;
        for (int i = 0; i < runs.size(); ++i) {
            const FieldHistoryRun& run = runs[i];
            const QString time = formatInstant(this, run.since);
            const QString rowLabel = run.isCurrent ? l.pick("Current version · Since " + time,
                                                            "当前版本 · " + time + " 起")
                                                   : l.pick("Since " + time, time + " 起");
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 12, 0);
            h->addWidget(valueRow(_context, _ref, rowLabel, run.value, _secret, _monospace, _label,
                                  _item.id),
                         1);
            if (!run.isCurrent) {
                QPointer<QWidget> ctx(_context);
                state::ProviderContainer& ref = _ref;
                auto* link = new VeltoTextLink(
                    l.pick("Restore", "恢复"),
                    [overlay = _overlay, ctx, &ref, id = _item.id, key = _key, label = _label,
                     source = run.item] {
                        if (*overlay)
                            (*overlay)->dismiss();
                        if (ctx)
                            (void)restoreHistoryField(ctx, ref, id, key, label, source);
                    },
                    VeltoText::section(velto(_context)));
                link->setObjectName(QStringLiteral("fieldHistoryRestore_%1").arg(i));
                h->addWidget(link, 0, Qt::AlignVCenter);
            }
            lines << line;
        }
        _layout->addWidget(new VeltoFieldGroup(lines, this));
    }

    QWidget* _context;
    state::ProviderContainer& _ref;
    QString _key;
    VaultItem _item;
    QString _label;
    bool _monospace;
    bool _secret;
    OverlayRef _overlay;
    QVBoxLayout* _layout;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace

VeltoOverlay* openFieldHistory(QWidget* context, state::ProviderContainer& ref, QString fieldKey,
                               VaultItem item, QString label, bool monospace, bool secret) {
    const AppLocalizations& l = AppLocalizations::of(context);
    auto guard = std::make_shared<QPointer<VeltoOverlay>>();
    auto* body = new FieldHistoryBody(context, ref, std::move(fieldKey), std::move(item), label,
                                      monospace, secret, guard);
    const QString title = l.pick("History of \"" + label + "\"", "「" + label + "」的历史记录");
    return openFramed(context, title, body, {closeButton(l, guard)}, 420, guard,
                      QStringLiteral("fieldHistoryDialog"));
}

QCoro::Task<void> showFieldHistory(QWidget* context, state::ProviderContainer& ref,
                                   QString fieldKey, VaultItem item, QString label, bool monospace,
                                   bool secret) {
    VeltoOverlay* overlay = openFieldHistory(context, ref, std::move(fieldKey), std::move(item),
                                             std::move(label), monospace, secret);
    auto pending = overlay->result();
    co_await pending;
}

namespace {

// A failed restore as a danger toast; true when there was one.
bool reportedFailure(QWidget* context, const std::exception_ptr& failure,
                     const QString& operation) {
    if (!failure)
        return false;
    ToastManager::show(context, friendlyError(failure, {.context = operation, .ctx = context}),
                       {.durationMs = 4000, .icon = VeltoIcons::alert, .tone = ToastTone::danger});
    return true;
}

}  // namespace

QCoro::Task<void> restoreHistoryField(QWidget* context, state::ProviderContainer& ref,
                                      QString itemId, QString fieldKey, QString label,
                                      VaultItem source) {
    QPointer<QWidget> ctx(context);
    const AppLocalizations& l = AppLocalizations::of(context);
    const QString done = l.pick("Restored \"" + label + "\"", "已恢复「" + label + "」");
    const QString undo = l.pick("Undo", "撤销");
    const QString operation = l.pick("Restore", "恢复");
    std::shared_ptr<VaultService> service = ref.notifier(vaultServiceProvider);
    std::exception_ptr failure;
    std::optional<VaultItem> current;
    try {
        auto fetch = service->fetchDetail(itemId);
        current = co_await fetch;
        if (current) {
            auto write = service->updateAndWait(applyHistoryField(*current, source, fieldKey));
            co_await write;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ctx || reportedFailure(ctx, failure, operation))
        co_return;
    if (!current)
        co_return;
    // Undo puts back only this field, on a freshly read item, so edits made meanwhile stay.
    const auto undoRestore = [](std::shared_ptr<VaultService> service, QString id, QString key,
                                VaultItem before) -> QCoro::Task<void> {
        try {
            auto fetch = service->fetchDetail(id);
            const std::optional<VaultItem> now = co_await fetch;
            if (!now)
                co_return;
            auto write = service->updateAndWait(applyHistoryField(*now, before, key));
            co_await write;
        } catch (...) {
        }
    };
    ToastManager::show(ctx, done,
                       {.actionLabel = undo,
                        .durationMs = kUndoMs,
                        .onAction = [undoRestore, service, itemId, fieldKey, before = *current] {
                            (void)undoRestore(service, itemId, fieldKey, before);
                        }});
}

QCoro::Task<void> restoreHistoryVersion(QWidget* context, state::ProviderContainer& ref,
                                        QString itemId, HistoryNode node, int latestVersion) {
    QPointer<QWidget> ctx(context);
    const AppLocalizations& l = AppLocalizations::of(context);
    const QString when = formatInstant(context, node.time);
    const QString done =
        l.pick("Restored the version from " + when, "已恢复到 " + when + " 的版本");
    const QString undo = l.pick("Undo", "撤销");
    const QString operation = l.pick("Restore", "恢复");
    std::shared_ptr<VaultService> service = ref.notifier(vaultServiceProvider);
    std::exception_ptr failure;
    try {
        auto call = service->restoreVersion(itemId, node.version, node.alt);
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!ctx || reportedFailure(ctx, failure, operation))
        co_return;
    const auto back = [](std::shared_ptr<VaultService> service, QString id,
                         int version) -> QCoro::Task<void> {
        try {
            auto call = service->restoreVersion(id, version, std::nullopt);
            co_await call;
        } catch (...) {
        }
    };
    ToastManager::show(ctx, done,
                       {.actionLabel = undo,
                        .durationMs = kUndoMs,
                        .onAction = [back, service, itemId, latestVersion] {
                            (void)back(service, itemId, latestVersion);
                        }});
}

}  // namespace tessaro::ui
