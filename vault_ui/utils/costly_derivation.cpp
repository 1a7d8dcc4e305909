/*
 * Runs a call that may be refused because its key derivation is costly, asks the user, and runs
 * the call a second time under a progress dialog once they agree. withDerivationConsent drives the
 * rest: it reads the estimate and a ticket out of the failure's text, words the question from the
 * estimate, and hands the ticket to the service to allow, time and cancel the derivation. Widgets
 * can vanish during a wait, so they are held in QPointer and tested again after it. A small shared
 * Run state tells a cancelled derivation from one that ended by itself.
 */
#include "vault_ui/utils/costly_derivation.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/platform/error_text.h"
#include "app_core/services/core_services.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/form_dialog.h"

namespace tessaro::ui {

namespace {

constexpr int kPollMs = 500;

// Only a line that is looked up again needs a name: setDerivationElapsed finds its label by it.
VeltoLabel* line(const QString& text, VeltoLabel::StyleFn style, const char* name = nullptr) {
    auto* label = new VeltoLabel(text, std::move(style));
    label->setWrap(true);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Shows how long the derivation has run; a failed question changes nothing.
QCoro::Task<void> showElapsed(QPointer<VeltoOverlay> progress,
                              std::shared_ptr<KeyDerivationService> derivations,
                              CostlyDerivation d) {
    // The timer drops the task this coroutine returns, so an exception leaving it would reach
    // nobody; it has to end here.
    try {
        auto asking = derivations->elapsedMs(d.ticket);
        const quint64 elapsed = co_await asking;
        // The overlay may have closed while the answer was on its way. An elapsed time of 0 leaves
        // the dialog's first text, with the full estimate, in place.
        if (progress && elapsed > 0)
            setDerivationElapsed(progress, elapsed, d.seconds);
    } catch (...) {
        // The next poll asks again.
    }
}

// Takes its arguments by value because the handler that starts it returns before the service has
// answered; the coroutine's own copies keep the service and the ticket alive until then.
QCoro::Task<void> cancelQuietly(std::shared_ptr<KeyDerivationService> derivations, QString ticket) {
    try {
        auto cancelling = derivations->cancel(ticket);
        co_await cancelling;
    } catch (...) {
        // Already over: nothing to end.
    }
}

}  // namespace

std::optional<CostlyDerivation> costlyDerivationOf(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    // Compiled once and kept. The pattern is not anchored, so the marker is found with other text
    // around it; the ticket runs up to the closing bracket or a space.
    static const QRegularExpression pattern(
        QStringLiteral(R"(costlyDerivation\(seconds: (\d+), memory: (\d+), ticket: ([^)\s]+)\))"));
    const QRegularExpressionMatch match = pattern.match(platform::errorText(error));
    if (!match.hasMatch())
        return std::nullopt;
    // "costlyDerivation(seconds: 180, memory: 2147483648, ticket: a1)" gives 180 seconds, 2 GiB
    // and the ticket "a1".
    return CostlyDerivation{match.captured(1).toULongLong(), match.captured(2).toULongLong(),
                            match.captured(3)};
}

// Picks the unit by size and rounds to the nearest whole one: seconds below 90, minutes below 90
// minutes, hours from there on.
QString derivationTimeText(const AppLocalizations& l10n, quint64 seconds) {
    if (seconds < 90) {
        // Zero is raised to 1, so the text never promises no time at all.
        const QString n = QString::number(std::max<quint64>(seconds, 1));
        return l10n.pick(QStringLiteral("about ") + n + QStringLiteral(" seconds"),
                         QStringLiteral("约 ") + n + QStringLiteral(" 秒"));
    }
    if (seconds < quint64{90} * 60) {
        // Adding half a minute before the division rounds to the nearest: 90 seconds give 120 / 60
        // = 2 minutes, 5399 give 5429 / 60 = 90.
        const QString n = QString::number((seconds + 30) / 60);
        return l10n.pick(QStringLiteral("about ") + n + QStringLiteral(" minutes"),
                         QStringLiteral("约 ") + n + QStringLiteral(" 分钟"));
    }
    // The same rounding with half an hour: 5400 seconds give 7200 / 3600 = 2 hours.
    const quint64 hours = (seconds + 1800) / 3600;
    const QString n = QString::number(hours);
    return l10n.pick(QStringLiteral("about ") + n + (hours == 1 ? " hour" : " hours"),
                     QStringLiteral("约 ") + n + QStringLiteral(" 小时"));
}

// Counts in binary units though it prints MB and GB, so 2147483648 bytes read "2 GB".
QString derivationMemoryText(quint64 bytes) {
    constexpr quint64 kMiB = quint64{1} << 20;
    constexpr quint64 kGiB = quint64{1} << 30;
    if (bytes >= kGiB) {
        const double gb = static_cast<double>(bytes) / static_cast<double>(kGiB);
        // A whole number of units has no decimals, others have one: 1.5 times 2^30 bytes read "1.5
        // GB".
        return QString::number(gb, 'f', bytes % kGiB == 0 ? 0 : 1) + QStringLiteral(" GB");
    }
    return QString::number((bytes + kMiB / 2) / kMiB) + QStringLiteral(" MB");
}

QString costlyDerivationQuestion(const AppLocalizations& l10n, const CostlyDerivation& d) {
    const QString time = derivationTimeText(l10n, d.seconds);
    const QString memory = derivationMemoryText(d.memoryBytes);
    return l10n.pick(
        QStringLiteral("Opening this takes ") + time + QStringLiteral(" and ") + memory +
            QStringLiteral(" of memory on this computer, far more than Tessaro itself ever asks "
                           "for. A file made to stall a computer looks just like this.\n\n"
                           "Continue only if you trust where it came from; you can cancel "
                           "while it runs."),
        QStringLiteral("在这台电脑上打开它需要") + time + QStringLiteral("和 ") + memory +
            QStringLiteral(" 内存,远超 Tessaro 自己所用的。故意拖垮电脑的文件看起来也是这样。\n\n"
                           "只有确定来源可信时才继续;运行中可以随时取消。"));
}

// Opens the dialog and returns without waiting for it. Its button only finishes the overlay;
// ending the derivation is left to whoever listens to the overlay's finished signal.
VeltoOverlay* openDerivationProgress(QWidget* context, const CostlyDerivation& d) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel =
        new VeltoButton(l10n.pick("Cancel", "取消"), {},
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    cancel->setObjectName(QStringLiteral("derivationCancel"));
    VeltoOverlay* overlay = openProgressDialog(
        context,
        {line(l10n.pick("Unlocking…", "正在解锁…"), &VeltoText::rowTitle),
         line(l10n.pick(QStringLiteral("This takes ") + derivationTimeText(l10n, d.seconds) +
                            QStringLiteral(". Keep this window open."),
                        QStringLiteral("需要") + derivationTimeText(l10n, d.seconds) +
                            QStringLiteral(",请不要关闭窗口。")),
              &VeltoText::rowSubtitle, "derivationProgressText")},
        {cancel}, 380, QStringLiteral("derivationProgress"));
    // The button exists before the overlay does, so its handler is attached afterwards, with a
    // pointer that turns null when the overlay is destroyed.
    QPointer<VeltoOverlay> guard(overlay);
    cancel->setOnPressed([guard] {
        if (guard)
            guard->finish(std::nullopt);
    });
    return overlay;
}

// Replaces the dialog's second line. With 65500 ms elapsed of an estimated 180 seconds, 115
// seconds remain, which reads "about 2 minutes left".
void setDerivationElapsed(VeltoOverlay* progress, quint64 elapsedMs, quint64 estimatedSeconds) {
    if (!progress)
        return;
    auto* label = progress->findChild<VeltoLabel*>(QStringLiteral("derivationProgressText"));
    if (!label)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(progress);
    const quint64 elapsed = elapsedMs / 1000;
    // This test also keeps the unsigned subtraction below from wrapping round to a huge time left.
    if (elapsed >= estimatedSeconds) {
        label->setText(l10n.pick("Taking longer than estimated. Keep this window open.",
                                 "比预计的久,请不要关闭窗口。"));
        return;
    }
    const QString left = derivationTimeText(l10n, estimatedSeconds - elapsed);
    label->setText(l10n.pick(left + QStringLiteral(" left. Keep this window open."),
                             QStringLiteral("还需") + left + QStringLiteral(",请不要关闭窗口。")));
}

// The call is a function and not a task because it may have to be started twice. An exception from
// asking for permission, in allow, goes to the caller as it came.
QCoro::Task<bool> withDerivationConsent(QWidget* context,
                                        std::shared_ptr<KeyDerivationService> derivations,
                                        std::function<QCoro::Task<void>()> call,
                                        std::function<void()> beforeAsking) {
    QPointer<QWidget> self(context);
    std::exception_ptr failure;
    try {
        auto first = call();
        co_await first;
        co_return true;
    } catch (...) {
        // co_await is not permitted inside a catch block, so the exception is kept and dealt with
        // after it.
        failure = std::current_exception();
    }
    // Without the widget there is nobody to ask, so even a costly refusal is then thrown on to the
    // caller.
    const std::optional<CostlyDerivation> costly = costlyDerivationOf(failure);
    if (!costly || !self)
        std::rethrow_exception(failure);
    if (beforeAsking)
        beforeAsking();
    const AppLocalizations& l10n = AppLocalizations::of(self);
    auto asking = ConfirmDialog::show(self, l10n.pick("Continue", "继续"),
                                      costlyDerivationQuestion(l10n, *costly),
                                      l10n.pick("An unusually slow unlock", "解锁异常耗时"));
    const std::optional<bool> answer = co_await asking;
    // A dialog closed without an answer counts as a refusal.
    if (!self || !answer.value_or(false))
        co_return false;
    // The permission must be in place before the call is repeated, and it holds for the ticket
    // named in the refusal.
    auto allowing = derivations->allow(costly->ticket);
    co_await allowing;
    if (!self)
        co_return false;

    // Closing the progress (its Cancel, or the vault locking) while the call runs ends the
    // derivation.
    struct Run {
        // True until the second call is over; it separates a dialog closed early from the one
        // closed below when the work is done.
        bool running = true;
        bool cancelled = false;
    };
    // Shared, because the finished handler and this coroutine both use it and either may outlive
    // the other.
    auto run = std::make_shared<Run>();
    QPointer<VeltoOverlay> progress = openDerivationProgress(self, *costly);
    QObject::connect(progress, &VeltoOverlay::finished, progress,
                     [run, derivations, ticket = costly->ticket] {
                         if (!run->running)
                             return;
                         run->cancelled = true;
                         (void)cancelQuietly(derivations, ticket);
                     });
    // The overlay owns the timer, so polling ends when the overlay is destroyed.
    auto* timer = new QTimer(progress);
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, progress, [progress, derivations, d = *costly] {
        (void)showElapsed(progress, derivations, d);
    });
    timer->start();
    // Still holds the first refusal; left set, it would make a successful second call look failed.
    failure = nullptr;
    try {
        auto again = call();
        co_await again;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before finish: the finished handler would otherwise take this closing for a cancel
    // and set the flag tested below.
    run->running = false;
    if (progress)
        progress->finish(std::nullopt);
    // A failure after a cancel is the expected end and not an error to report. A call that
    // succeeded in spite of the cancel still returns true.
    if (failure && run->cancelled)
        co_return false;
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

}  // namespace tessaro::ui
