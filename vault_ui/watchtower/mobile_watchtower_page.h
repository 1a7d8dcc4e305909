#pragma once

// The phone layout's "Security" page: the same report as the desktop page in a narrow form (the
// score ring, five counters that open the items they count in a sheet, short recommendations,
// the breach-check switch as a card, the items AI assistants may read). Rescan here asks for no
// result toast.
//
//   auto* page = new MobileWatchtowerPage(container, parent);

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/models/watchtower_models.h"
#include "app_core/state/state.h"

class VeltoButton;
class VeltoIcon;
class VeltoLabel;
class VeltoToggle;

namespace tessaro::ui {

// The items a counter's sheet lists: the distinct items of the kind's findings in the report's
// order, as the vault lists them now (findings of items gone are left out); expired items first
// for the expiring kind.
QList<VaultItem> findingSheetItems(state::ProviderContainer& ref, const WatchtowerReport& report,
                                   WatchtowerFindingKind kind);

class MobileWatchtowerPage : public QWidget {
    Q_OBJECT
public:
    explicit MobileWatchtowerPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    enum class Body { skeleton, error, report };
    Body body() const { return _body; }

    void rescan();
    QCoro::Task<void> toggleBreachCheck(bool on);
    // Opens the sheet of one counter's items; none opens when nothing is left to list.
    QCoro::Task<void> showFindings(WatchtowerFindingKind kind, QString title);

    QString status() const;
    VeltoButton* rescanButton() const { return _rescan; }
    VeltoToggle* breachToggle() const { return _toggle; }
    QWidget* aiRow() const { return _aiRow; }
    QWidget* reportBody() const { return _report; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshStatus();
    void refreshToggle();
    void refreshAiRow();
    void refreshBody(bool force = false);
    QWidget* buildBody(const WatchtowerReport& report);
    QWidget* buildSkeleton();
    void showInArea(QWidget* widget);

    state::ProviderContainer& _ref;
    QWidget* _content = nullptr;
    VeltoLabel* _status = nullptr;
    VeltoButton* _rescan = nullptr;
    VeltoIcon* _toggleIcon = nullptr;
    VeltoLabel* _toggleTitle = nullptr;
    VeltoLabel* _toggleLine = nullptr;
    VeltoToggle* _toggle = nullptr;
    QWidget* _aiRowHolder = nullptr;
    QWidget* _aiRow = nullptr;
    int _aiCount = -1;
    QWidget* _report = nullptr;
    QWidget* _reportHolder = nullptr;
    Body _body = Body::skeleton;
    std::optional<WatchtowerReport> _shownReport;
    QString _shownError;
};

}  // namespace tessaro::ui
