#pragma once

// The thin notices above the item list: the application's own notice (minimum version, update
// ready, announcement), the AutoFill hint, the AI introduction and, in the AI section, the AI
// set-up strip. A banner with nothing to say is hidden and takes no space.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/app_config.h"
#include "app_core/models/update_state.h"
#include "app_core/state/state.h"
#include "design_system/icons/velto_icons.h"

class QHBoxLayout;
class VeltoLabel;
class VeltoIcon;
class VeltoIconButton;
class VeltoTapTarget;

namespace tessaro::ui {

class AppLocalizations;

// The update-ready notice was closed during this run (never stored).
extern const state::StateProvider<bool> updateReadyDismissedProvider;

// What one notice bar says and does.
struct NoticeSpec {
    enum class Kind { minVersion, updateReady, announcement, autofill, aiIntro };
    Kind kind = Kind::announcement;
    VeltoIcons icon = VeltoIcons::info;
    bool warning = false;  // warning colours instead of the accent ones
    QString text;
    std::optional<QString> action;  // the action line, without the " ›"
    int maxLines = 3;
    bool closable = false;
    bool tappable = false;
    QString url;             // the announcement's link
    QString announcementId;  // the announcement's id, remembered when it is closed
    bool operator==(const NoticeSpec&) const = default;
};

// The application's notice, first match wins: minimum version, update ready, announcement.
std::optional<NoticeSpec> chooseAppNotice(const AppLocalizations& l10n, const AppConfig& config,
                                          const std::optional<QString>& runningVersion,
                                          const UpdateState& update, bool updateReadyDismissed,
                                          const std::optional<QString>& dismissedAnnouncementId);

// Asks the host's updater to install the downloaded update and restart; failures reach the
// caller.
QCoro::Task<void> installReadyUpdate(state::ProviderContainer& ref);

// One notice bar: icon, text (and action line), optional close button; the whole bar reacts to
// taps when it has an action.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(QWidget* parent = nullptr);
    // Shows `spec`, or hides the bar when there is none.
    void setSpec(const std::optional<NoticeSpec>& spec, std::function<void()> onTap,
                 std::function<void()> onDismiss);
    const std::optional<NoticeSpec>& spec() const { return _spec; }
    void setCardStyle(bool card) { _card = card; }
    // A bar that is not allowed where it stands stays hidden whatever it has to say.
    void setAllowed(bool allowed);

protected:
    void paintEvent(QPaintEvent*) override;
    // The texts follow the window's language.
    void changeEvent(QEvent* event) override;
    virtual void refresh() {}

private:
    std::optional<NoticeSpec> _spec;
    bool _card = false;
    bool _allowed = true;
    QHBoxLayout* _row;
    VeltoTapTarget* _tap;
    VeltoIcon* _icon;
    VeltoLabel* _text;
    VeltoLabel* _action;
    VeltoIconButton* _close;
};

class AppNoticeBanner : public NoticeBar {
    Q_OBJECT
public:
    AppNoticeBanner(state::ProviderContainer& ref, bool cardStyle, QWidget* parent = nullptr);

private:
    void refresh() override;
    QCoro::Task<void> openUpdate();
    state::ProviderContainer& _ref;
};

class AutofillHintBanner : public NoticeBar {
    Q_OBJECT
public:
    explicit AutofillHintBanner(state::ProviderContainer& ref, QWidget* parent = nullptr);

private:
    void refresh() override;
    state::ProviderContainer& _ref;
};

class AiIntroBanner : public NoticeBar {
    Q_OBJECT
public:
    explicit AiIntroBanner(state::ProviderContainer& ref, QWidget* parent = nullptr);

private:
    void refresh() override;
    void dismiss();
    state::ProviderContainer& _ref;
};

// The one-line set-up strip of the AI section; it cannot be closed.
class AiSetupBanner : public QWidget {
    Q_OBJECT
public:
    explicit AiSetupBanner(state::ProviderContainer& ref, QWidget* parent = nullptr);
    void setAllowed(bool allowed);
    // The strip's line ("Connect an AI assistant"), in the window's language.
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void refresh();
    state::ProviderContainer& _ref;
    bool _allowed = true;
    QWidget* _content = nullptr;
    VeltoLabel* _text = nullptr;
};

}  // namespace tessaro::ui
