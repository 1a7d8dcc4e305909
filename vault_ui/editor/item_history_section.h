#pragma once

// The history screens: an item's timeline with a one-line summary of what each save changed,
// one version compared with the current content (restore one field or the whole version), and
// the values one field had over the kept versions. Every restore offers Undo instead of asking.
//
//   showItemHistory(context, ref, item)      the "View history" dialog holding the section
//   showFieldHistory(context, ref, key, ...) the history of one field
//   restoreHistoryField(context, ref, ...)   puts one old field back into the current item

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/editor/history_model.h"

class QVBoxLayout;
#include "design_system/controls/velto_overlay.h"

namespace tessaro::ui {

class AppLocalizations;

// One line of the timeline: a version row, or the caption that stands for hidden saves.
struct HistoryRowEntry {
    bool caption = false;
    QString title;     // the summary, or the caption's text
    QString subtitle;  // the time line
    bool isCurrent = false;
    bool isAlt = false;
    int node = -1;                   // index into the timeline; -1 for a caption
    std::optional<QString> summary;  // what this save changed (none without a base)
};

// "Changed A、B;Added C;Removed D"; empty when there are no changes.
QString historyChangeSummary(const AppLocalizations& l10n, const QList<HistoryChange>& changes);
// The rows the section shows for a timeline (newest first), saves that changed nothing the
// history compares folded into captions. `formatTime` writes a node's time.
QList<HistoryRowEntry> historyRows(const AppLocalizations& l10n, const QList<HistoryNode>& timeline,
                                   const std::function<QString(const QDateTime&)>& formatTime);

class ItemHistorySection : public QWidget {
    Q_OBJECT
public:
    // `host` is the dialog that holds the section; a restore closes it first.
    ItemHistorySection(state::ProviderContainer& ref, VaultItem item, QMargins insets = {},
                       QWidget* parent = nullptr);
    ~ItemHistorySection() override;

    // Loads again only when the version changed.
    void setItem(VaultItem item);
    void setHost(VeltoOverlay* host, QWidget* reportOn);
    bool isLoading() const { return _loading; }
    const QList<HistoryNode>& timeline() const { return _timeline; }
    // Opens the version dialog of a timeline node (what a tap on its row does).
    VeltoOverlay* openVersion(int node);

private:
    QCoro::Task<void> load();
    void rebuild();

    state::ProviderContainer& _ref;
    VaultItem _item;
    QMargins _insets;
    bool _loading = true;
    QList<HistoryNode> _timeline;
    QList<HistoryRowEntry> _rows;
    int _serial = 0;
    QVBoxLayout* _layout = nullptr;
    QPointer<VeltoOverlay> _host;
    QPointer<QWidget> _reportOn;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The "View history" dialog (460 wide, Close). Completes when it closes.
QCoro::Task<void> showItemHistory(QWidget* context, state::ProviderContainer& ref, VaultItem item);
// Opens it without waiting; the overlay is returned (tests and pictures use it).
VeltoOverlay* openItemHistory(QWidget* context, state::ProviderContainer& ref, VaultItem item);

// The history of one field (`fieldKey` as the history model names it). Completes when closed.
QCoro::Task<void> showFieldHistory(QWidget* context, state::ProviderContainer& ref,
                                   QString fieldKey, VaultItem item, QString label, bool monospace,
                                   bool secret);
VeltoOverlay* openFieldHistory(QWidget* context, state::ProviderContainer& ref, QString fieldKey,
                               VaultItem item, QString label, bool monospace, bool secret);

// Restores one field of `source` into the current item `itemId` and reports on `context` with
// Undo; failures become a danger toast. Never throws.
QCoro::Task<void> restoreHistoryField(QWidget* context, state::ProviderContainer& ref,
                                      QString itemId, QString fieldKey, QString label,
                                      VaultItem source);
// Makes a kept version current again, with Undo back to `latestVersion`. Never throws.
QCoro::Task<void> restoreHistoryVersion(QWidget* context, state::ProviderContainer& ref,
                                        QString itemId, HistoryNode node, int latestVersion);

}  // namespace tessaro::ui
