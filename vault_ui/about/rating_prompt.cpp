/*
 * Decides whether the enjoyment prompt is due, shows it and carries out the answer.
 * maybeAskEnjoy() loads the version, puts the stored counters before EngagementGate, records the
 * ask and calls showEnjoyPrompt(). That waits for askEnjoy() to return an answer from its overlay,
 * then opens the poster dialog or a feedback mail. The steps are coroutines, so a widget can
 * vanish during a wait; showEnjoyPrompt() therefore holds the window in a QPointer and tests it
 * afterwards.
 */
#include "vault_ui/about/rating_prompt.h"

#include <QPointer>
#include <QSysInfo>
#include <QVBoxLayout>

#include "app_core/services/prefs/engagement_gate.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/product_contact.h"
#include "vault_ui/about/share_poster.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::ui {

namespace {

// Travels through the overlay's result as an int, so askEnjoy() converts it both ways. Closing
// without an answer has no value here; it comes back as an empty optional.
enum class EnjoyChoice { recommend, fix, later, never };

class EnjoyOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;
};

QCoro::Task<std::optional<EnjoyChoice>> askEnjoy(QWidget* root, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(root);
    // Black at alpha 96: 255 × 0.38 is 96.9 and int() drops the fraction.
    auto* overlay = new EnjoyOverlay(root, QColor(0, 0, 0, int(255 * 0.38)));
    overlay->setObjectName(QStringLiteral("enjoyPrompt"));
    QPointer<EnjoyOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new VeltoLabel(l10n.pick("How is it working out?", "用着还顺手吗?"),
                                     &VeltoText::cardTitle));
    auto* text = new VeltoLabel(
        l10n.pick("Tessaro is built by one person. If you find it useful, sending a card to a "
                  "friend helps most; if something feels off, tell me directly.",
                  "泰萨罗是一个人做的。你要是觉得它有用,发张卡片给朋友是最大的帮助;要是哪里别扭,"
                  "直接告诉我。"),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withSize(12).withColor(c.textSecondary);
        });
    column->addWidget(text);
    auto prefs = ref.read(preferencesServiceProvider);
    // Unlike the other answers, this one is stored here, before the overlay finishes, so
    // showEnjoyPrompt() has nothing left to do for it.
    auto* never = new VeltoTextLink(l10n.pick("Don't ask again", "不再提示"), [guard, prefs] {
        // The lambda captures nothing and takes guard and prefs as parameters. A coroutine copies
        // its parameters into its own frame, while captures would die with this temporary closure
        // although the write may still be waiting. If the write throws, finish() is not reached.
        runDetached([](QPointer<EnjoyOverlay> guard,
                       std::shared_ptr<PreferencesService> prefs) -> QCoro::Task<void> {
            auto writing = prefs->setEnjoyNever();
            co_await writing;
            if (guard)
                guard->finish(QVariant::fromValue(int(EnjoyChoice::never)));
        }(guard, prefs));
    });
    never->setObjectName(QStringLiteral("enjoyNever"));
    column->addWidget(never, 0, Qt::AlignLeft);
    // Builds the click handler for one answer. It holds the overlay weakly, so a click that
    // arrives after the overlay is gone does nothing.
    const auto choose = [guard](EnjoyChoice choice) {
        return [guard, choice] {
            if (guard)
                guard->finish(QVariant::fromValue(int(choice)));
        };
    };
    auto* recommend =
        new VeltoButton(l10n.pick("Recommend to a friend", "推荐给朋友"),
                        choose(EnjoyChoice::recommend), {.size = VeltoButtonSize::sm});
    recommend->setObjectName(QStringLiteral("enjoyRecommend"));
    auto* fix = new VeltoButton(
        l10n.pick("Something needs fixing", "有问题要反馈"), choose(EnjoyChoice::fix),
        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm});
    fix->setObjectName(QStringLiteral("enjoyFix"));
    auto* later =
        new VeltoButton(l10n.pick("Maybe later", "以后再说"), choose(EnjoyChoice::later),
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    later->setObjectName(QStringLiteral("enjoyLater"));
    overlay->setCard(
        new VeltoDialogFrame(body, new VeltoButtonBar({later, fix, recommend}), 280, 448));
    overlay->show();
    overlay->raise();
    auto pending = overlay->result();
    const std::optional<QVariant> value = co_await pending;
    if (!value)
        co_return std::nullopt;
    co_return EnjoyChoice(value->toInt());
}

}  // namespace

QCoro::Task<void> maybeAskEnjoy(QWidget* context, state::ProviderContainer& ref) {
    auto prefs = ref.read(preferencesServiceProvider);
    auto versionLoad = ref.future(appVersionProvider);
    const QString version = co_await versionLoad;
    QPointer<QWidget> root(context ? context->window() : nullptr);
    // The same feature and now go to the gate and into the record below, so the next check
    // compares with exactly the values judged here.
    const QString feature = EngagementGate::featureVersionOf(version);
    const qint64 now = ref.read(clockProvider)->nowMs();
    if (!EngagementGate::shouldAsk(prefs->enjoyAskedAt(), prefs->enjoyAskedMajor(), feature,
                                   prefs->firstLaunchAt(), prefs->enjoyNever(), now,
                                   prefs->unlockCount()))
        co_return;
    // Counted as asked before anything is shown, however the prompt is closed.
    auto recording = prefs->setEnjoyAsked(feature, now);
    co_await recording;
    // Root is null when no context was given or the window went away during the write. The ask
    // stays recorded in both cases.
    if (!root)
        co_return;
    auto showing = showEnjoyPrompt(root, ref, version);
    co_await showing;
}

// Runs the prompt and acts on the answer. It does not touch the gate or its records, so calling it
// directly leaves the date of the last ask as it was.
QCoro::Task<void> showEnjoyPrompt(QWidget* root, state::ProviderContainer& ref, QString version) {
    QPointer<QWidget> guard(root);
    auto asking = askEnjoy(root, ref);
    const std::optional<EnjoyChoice> choice = co_await asking;
    // The window may have closed while the prompt was open. The answers later and never pass this
    // test but match neither branch below, so nothing more happens for them.
    if (!guard || !choice)
        co_return;
    if (*choice == EnjoyChoice::recommend) {
        auto poster = showSharePosterDialog(guard, ref);
        co_await poster;
    } else if (*choice == EnjoyChoice::fix) {
        openFeedbackMail(guard, ref, version);
    }
}

QUrl feedbackMailUri(bool chinese, const QString& version, const QString& osVersion) {
    const QString system = QStringLiteral("linux ") + osVersion;
    const QString subject =
        chinese ? QStringLiteral("泰萨罗反馈(") + version + QStringLiteral(")")
                : QStringLiteral("Tessaro feedback (") + version + QStringLiteral(")");
    const QString body =
        chinese ? QStringLiteral(
                      "在这里写下你遇到的问题或建议。\n\n———\n以下信息帮助定位问题,可自行删改:\n"
                      "版本:") +
                      version + QStringLiteral("\n系统:") + system +
                      QStringLiteral("\n\n(这封邮件不含你的任何密码库数据)")
                : QStringLiteral(
                      "Describe the problem or suggestion here.\n\n———\nDetails below "
                      "help with debugging; edit or remove as you like:\nVersion: ") +
                      version + QStringLiteral("\nOS: ") + system +
                      QStringLiteral("\n\n(This email contains none of your vault data.)");
    return mailtoUri(supportEmailAddress(),
                     {{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body}});
}

void openFeedbackMail(QWidget* context, state::ProviderContainer& ref, const QString& version) {
    const bool chinese = AppLocalizations::of(context).isChinese();
    const QUrl uri = feedbackMailUri(chinese, version, QSysInfo::prettyProductName());
    bool opened = false;
    // A standard exception from the opener counts as not opened, so the user still gets the
    // address to write to by hand.
    try {
        opened = ref.read(externalUrlOpenerProvider)(uri);
    } catch (const std::exception&) {
    }
    if (!opened) {
        const QString address = supportEmailAddress();
        ToastManager::show(
            context,
            chinese ? QStringLiteral("没找到邮件客户端 — 请手动发到 ") + address
                    : QStringLiteral("No mail client found — please write to ") + address,
            {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
    }
}

}  // namespace tessaro::ui
