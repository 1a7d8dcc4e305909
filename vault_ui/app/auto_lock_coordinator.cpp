/*
 * Runs what the main window does around locking and unlocking. After start(), listeners on the
 * unlocked flag drive the reactions: an unlock starts auto lock, the command-line confirmation
 * poll, the list load with its maintenance, and the watchtower schedule; a lock stops these and
 * drops the shown content. Much of the work is detached coroutines, which can outlive the object,
 * so they copy the shared _alive flag and test it after a wait before using members. Work that
 * needs an open vault also tests the unlocked flag again.
 */
#include "vault_ui/app/auto_lock_coordinator.h"

#include <QTimer>
#include <QVariantMap>
#include <algorithm>

#include "app_core/platform/after_repaints.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/web/app_config_notifier.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/about/whats_new.h"
#include "vault_ui/ai/ai_inbox_report.h"
#include "vault_ui/app/main_window_platform.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/cli_confirm_detail.h"
#include "vault_ui/utils/nudges.h"

namespace tessaro {

using namespace std::chrono_literals;

namespace {

void logFailure(const QString& what, const std::exception_ptr& e) {
    platform::debugLog(QStringLiteral("[Tessaro] ") + what + QStringLiteral(" failed: ") +
                       platform::errorText(e));
}

// Starts work nobody waits for; a failure is one log line.
void logged(QString what, QCoro::Task<void> task) {
    // The lambda captures nothing and gets its data as parameters: a coroutine's parameters live
    // in its frame, whereas captures would die with this temporary lambda at the end of the
    // statement.
    runDetached([](QString what, QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            logFailure(what, std::current_exception());
        }
    }(std::move(what), std::move(task)));
}

bool isZh(const QWidget* context) {
    const ui::AppLocalizations* l10n = ui::AppLocalizations::maybeOf(context);
    // Where no localizations are found, Chinese is the default.
    return l10n == nullptr || l10n->isChinese();
}

QCoro::Task<void> invokeHost(std::shared_ptr<platform::HostMessenger> host, QString channel,
                             QString method, QVariant args) {
    // The channel is a local of the coroutine, and the arguments come by value, so all of them
    // last until the host has replied.
    platform::HostChannel c(std::move(host), std::move(channel));
    co_await c.invokeMethod(std::move(method), std::move(args));
}

QCoro::Task<void> countedMaintenance(std::shared_ptr<FrameCore> core,
                                     std::shared_ptr<VaultService> vault, QString name,
                                     QString logText, bool reload) {
    try {
        quint32 count = 0;
        // The name both picks the core call and labels a failure in the log. Any name not listed
        // falls through to backfillItemCreatedAt, so a new job needs its own branch before the
        // else.
        if (name == QLatin1String("purgeExpiredTrash"))
            count = co_await core->purgeExpiredTrash(30);
        else if (name == QLatin1String("backfillItemHosts"))
            count = co_await core->backfillItemHosts();
        else if (name == QLatin1String("migrateAiReadableTags"))
            count = co_await core->migrateAiReadableTags();
        else
            count = co_await core->backfillItemCreatedAt();
        // A run that changed nothing leaves no log line and causes no reload. The reload sits
        // inside the try, so its failure is logged under the job's name too.
        if (count == 0)
            co_return;
        platform::debugLog(logText.arg(count));
        if (reload)
            co_await vault->refresh();
    } catch (...) {
        logFailure(name, std::current_exception());
    }
}

}  // namespace

// Rounds up to whole minutes and keeps the result within 1 to 30. With 61 seconds left, (61 + 59)
// / 60 gives 2; with 60 it gives 1. An expired grant with 0 or fewer seconds still shows 1, and
// 1801 seconds would give 31 but shows 30.
int grantBadgeMinutes(qint64 secondsLeft) {
    return int(std::clamp<qint64>((secondsLeft + 59) / 60, 1, 30));
}

// Needs no widget: the request and the language decide all the wording. A read returns early with
// its own message, since it discloses a secret instead of changing the vault; the other operations
// differ in title and icon and share the message at the end.
CliConfirmTexts cliConfirmTexts(const CliConfirmRequest& r, bool zh) {
    const auto t = [zh](const char* en, const char* cn) { return QString::fromUtf8(zh ? cn : en); };
    CliConfirmTexts out;
    const QString detail = localizedCliConfirmDetail(r.detail, zh);
    if (r.op == QLatin1String("read")) {
        out.title = t("Allow the terminal to read this secret?", "允许终端读取密码?");
        out.icon = int(VeltoIcons::eye);
        out.message =
            detail + t(".", "。") + QStringLiteral("\n\n") +
            t("If this isn't you typing in the terminal (for example, an AI assistant running "
              "commands), deny it. Once allowed, this terminal won't be asked again for 10 "
              "minutes.",
              "如果不是你本人在终端里操作(比如 AI 助手在执行命令),请拒绝。允许后,这个终端 10 "
              "分钟内读取不再询问。");
        return out;
    }
    if (r.op == QLatin1String("create")) {
        out.title = t("Confirm new item", "确认创建条目");
        out.icon = int(VeltoIcons::plus);
    } else if (r.op == QLatin1String("edit")) {
        out.title = t("Confirm item change", "确认修改条目");
        out.icon = int(VeltoIcons::edit);
    } else if (r.op == QLatin1String("delete")) {
        out.title = t("Confirm item deletion", "确认删除条目");
        out.icon = int(VeltoIcons::trash);
        out.danger = true;
    } else {
        // An operation not named above is presented as a general write with the alert icon, so an
        // unknown request is still described as one that changes the vault.
        out.title = t("Confirm command-line write", "确认 CLI 写操作");
        out.icon = int(VeltoIcons::alert);
    }
    out.message = t("The command line (tessaro) is requesting the following write operations. "
                    "Nothing changes "
                    "in your vault until you confirm:",
                    "命令行(tessaro)请求以下写操作,确认后才会修改保险库:") +
                  QStringLiteral("\n\n") + detail;
    return out;
}

VeltoOverlay* openCliConfirmDialog(QWidget* context, const CliConfirmRequest& request) {
    const bool zh = isZh(context);
    const CliConfirmTexts texts = cliConfirmTexts(request, zh);
    ConfirmDialogOptions options;
    options.cancelLabel = zh ? QStringLiteral("拒绝") : QStringLiteral("Deny");
    options.dangerConfirm = texts.danger;
    // The texts carry the icon as a plain int, so it is cast back to the enum here.
    options.icon = static_cast<VeltoIcons>(texts.icon);
    options.tone = texts.danger ? HintToneSeed::danger : HintToneSeed::warning;
    // Returns the open overlay instead of waiting for it. answerCliConfirm waits for its result,
    // and pollCliConfirm may dismiss it before the user answers.
    return ConfirmDialog::open(context, zh ? QStringLiteral("允许") : QStringLiteral("Allow"),
                               texts.message, texts.title, options);
}

// Both returns fill the struct by position: the reason for turning it on, the reason for
// unlocking, the title, the request to verify, the cancel label. The order must match in the two
// languages.
BiometricPromptTexts biometricPromptTexts(bool zh) {
    if (zh)
        return {QStringLiteral("启用 Tessaro 生物识别解锁"),
                QStringLiteral("使用生物识别解锁 Tessaro"), QStringLiteral("Tessaro 生物识别解锁"),
                QStringLiteral("请验证身份"), QStringLiteral("取消")};
    return {QStringLiteral("Turn on biometric unlock for Tessaro"),
            QStringLiteral("Unlock Tessaro with biometrics"),
            QStringLiteral("Tessaro biometric unlock"), QStringLiteral("Verify your identity"),
            QStringLiteral("Cancel")};
}

AutoLockCoordinator::AutoLockCoordinator(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container), _clock(container.read(clockProvider)) {
    // Registered in the constructor, so the hook works even before start(). The first callback
    // empties the window when a lock begins; the second brings the list back if that lock is
    // refused.
    container.read(vaultDropHookProvider)
        ->set([this] { dropVaultContent(); }, [this] { keepVaultContent(); });
}

AutoLockCoordinator::~AutoLockCoordinator() {
    *_alive = false;
    // The hook's callbacks use this without testing _alive, so they must be removed before the
    // object goes.
    _container.read(vaultDropHookProvider)->clear();
    if (_lifecycleListener)
        _container.read(appLifecycleProvider)->removeListener(_lifecycleListener);
    if (_pendingFirstScan)
        _pendingFirstScan->close();
}

// May be null while the router is not mounted, so callers test the result before they show
// anything.
QWidget* AutoLockCoordinator::rootContext() const {
    return _container.read(appRouterProvider)->rootContext();
}

bool AutoLockCoordinator::unlocked() const {
    return _container.read(isUnlockedProvider);
}

void AutoLockCoordinator::start() {
    // A second call would register each listener and timer twice, so it returns at once.
    if (_started)
        return;
    _started = true;
    auto& c = _container;
    // Set before the listeners are registered, because the reactions and the poll use _core
    // without a null check.
    _core = c.read(frameCoreProvider);
    auto prefs = c.read(preferencesServiceProvider);
    auto platform = c.read(mainWindowPlatformProvider);
    // Callbacks handed to other objects copy this flag. The destructor sets it to false, and they
    // then leave this alone.
    const auto alive = _alive;

    prefs->bindAutoPersist(c, this);
    // The auto-lock service takes the host's lock notices from now on, locked or not.
    c.read(autoLockServiceProvider);
    platform->attachDeepLinks();
    // The badge is checked every 5 seconds from start on, whether the vault is locked or not. Each
    // tick is detached, so a slow one can overlap the next; updateGrantBadge allows for that.
    _badgeTimer = _clock->periodic(5s, [this] { runDetached(updateGrantBadge()); });
    logged(QStringLiteral("registerDevice"),
           c.read(remoteApprovalServiceProvider)->registerDevice());
    platform->attachPush();
    // A callback is passed, not finished texts, so the language is looked up when a prompt is
    // needed. Once the coordinator is gone it answers in Chinese, the same default as isZh.
    platform->installBiometricPromptTexts(
        [this, alive] { return biometricPromptTexts(*alive ? isZh(rootContext()) : true); });
    // The two callbacks capture the platform and not this, so they stay usable whatever happens to
    // the coordinator. Each coroutine takes its own copy as a parameter, and a failure to switch
    // secure input is ignored.
    if (auto* window = qobject_cast<QWidget*>(parent())) {
        SecureInputBridge::install(window, {[platform] {
                                                runDetached([](auto p) -> QCoro::Task<void> {
                                                    try {
                                                        co_await p->enableSecureInput();
                                                    } catch (...) {
                                                    }
                                                }(platform));
                                            },
                                            [platform] {
                                                runDetached([](auto p) -> QCoro::Task<void> {
                                                    try {
                                                        co_await p->disableSecureInput();
                                                    } catch (...) {
                                                    }
                                                }(platform));
                                            }});
    }
    // Acts only on a change from locked to unlocked. The unlock count and the delayed notices hang
    // here, apart from the listener further down that runs the lock and unlock reactions.
    c.listen(isUnlockedProvider, this, [this, prefs](bool previous, bool next) {
        if (!next || previous)
            return;
        logged(QStringLiteral("bumpUnlockCount"), prefs->bumpUnlockCount());
        runDetached(afterUnlock());
    });
    {
        auto config = c.notifier(appConfigProvider);
        // The notifier is passed as a parameter so that the coroutine's frame holds it until the
        // refresh has ended.
        logged(QStringLiteral("app config refresh"),
               [](auto config) -> QCoro::Task<void> { co_await config->refresh(); }(config));
    }
    // A tap on a reminder opens nothing by itself; it leaves "reminders" as the pending quick
    // action. The tapped text is not used.
    c.read(reminderNotifierProvider)->attachTapHandler([this, alive](QString) {
        if (*alive)
            _container.set(pendingQuickActionProvider,
                           std::optional<QString>(QStringLiteral("reminders")));
    });
    _lifecycleListener =
        c.read(appLifecycleProvider)->addListener([this, alive](platform::AppLifecycleState s) {
            // Only coming back to the foreground counts. The config is fetched again if it is
            // stale, and the due reminders are worked out anew because time has passed meanwhile.
            if (!*alive || s != platform::AppLifecycleState::resumed)
                return;
            logged(QStringLiteral("app config refresh"),
                   _container.notifier(appConfigProvider)->refreshIfStale());
            _container.invalidate(dueRemindersProvider);
        });
    setUpIncomingCredentials();
    platform->attachUpdater();
    platform->attachHotkeys();
    // The zero timer lets start() finish before this runs from the event loop. With this as its
    // context, the call is dropped if the coordinator is destroyed first.
    QTimer::singleShot(0, this, [platform] {
        logged(QStringLiteral("hotkey pushInitial"), platform->pushInitialHotkey());
    });
    c.listen(hotkeyChoiceProvider, this, [platform](HotkeyChoice choice) {
        logged(QStringLiteral("hotkey setChoice"), platform->setHotkeyChoice(choice));
    });
    c.listen(
        hotkeyFallbackNoticeProvider, this, [this, prefs](const std::optional<QString>& label) {
            // The reset to an empty value further down triggers this listener again; this test
            // ends that second round.
            if (!label)
                return;
            QWidget* context = rootContext();
            if (!context) {
                platform::debugLog(
                    QStringLiteral("[Tessaro] hotkey degrade notice skipped: router 未 mount"));
                // Without a window the notice is neither cleared nor recorded as shown.
                return;
            }
            const QString text =
                isZh(context)
                    ? QStringLiteral("Quick Access 快捷键为 %1 — 默认 ⌘\\ 已被其他应用占用")
                          .arg(*label)
                    : QStringLiteral(
                          "Quick Access shortcut is %1 — the default ⌘\\ is taken by another app")
                          .arg(*label);
            ToastManager::show(context, text,
                               ToastOptions{.icon = VeltoIcons::info, .tone = ToastTone::info});
            // Cleared from the event loop, so that the provider is not set again from inside its
            // own notification.
            QTimer::singleShot(0, this, [this] {
                _container.set(hotkeyFallbackNoticeProvider, std::optional<QString>());
            });
            logged(QStringLiteral("setHotkeyNoticeShownFor"),
                   prefs->setHotkeyNoticeShownFor(*label));
        });
    QTimer::singleShot(0, this, [platform] {
        logged(QStringLiteral("launch at login refresh"), platform->refreshLaunchAtLogin());
    });
    // Only a switch between two known values reaches the system. Going from unknown to true is the
    // refresh above reporting the current state, and is not written back; true to false calls
    // setLaunchAtLogin(false).
    c.listen(launchAtLoginProvider, this,
             [platform](const std::optional<bool>& previous, const std::optional<bool>& next) {
                 if (previous && next && *previous != *next)
                     logged(QStringLiteral("launch at login set"),
                            platform->setLaunchAtLogin(*next));
             });
    c.listen(isUnlockedProvider, this, [this](bool next) { onUnlockChanged(next); });
    // A change made while locked needs no action, as unlockReaction reads the setting at the next
    // unlock. A setting without a duration is passed on as an empty optional.
    c.listen(autoLockTimeoutProvider, this, [this](AutoLockTimeout timeout) {
        if (!unlocked())
            return;
        std::optional<std::chrono::milliseconds> duration;
        if (const auto d = autoLockDuration(timeout))
            duration = *d;
        _container.read(autoLockServiceProvider)->setTimeout(duration);
    });
    // The window gets the mode for the present state once, and the listener then sends each
    // change.
    applyWindowMode(unlocked());
    c.listen(isUnlockedProvider, this, [this](bool next) { applyWindowMode(next); });
}

void AutoLockCoordinator::applyWindowMode(bool isUnlocked) {
    QVariantMap args{
        {QStringLiteral("mode"), isUnlocked ? QStringLiteral("vault") : QStringLiteral("auth")}};
    // Nobody waits for the host's answer; a failure is one log line and the lock or unlock goes
    // on.
    logged(QStringLiteral("setMode"),
           invokeHost(_container.read(hostMessengerProvider),
                      QStringLiteral("local.tessaro.window"), QStringLiteral("setMode"), args));
}

// ---- lock and unlock

void AutoLockCoordinator::onUnlockChanged(bool isUnlocked) {
    if (isUnlocked)
        unlockReaction();
    else
        lockReaction();
}

void AutoLockCoordinator::unlockReaction() {
    auto& c = _container;
    auto autoLock = c.read(autoLockServiceProvider);
    auto vault = c.notifier(vaultServiceProvider);
    // Discards the vault info kept from before, so the next reader gets it afresh.
    c.invalidate(vaultInfoProvider);
    // A setting without a duration means no lock by idle time, so the service is disabled instead
    // of started.
    if (const auto duration = autoLockDuration(c.read(autoLockTimeoutProvider)))
        autoLock->start(std::chrono::milliseconds(*duration));
    else
        autoLock->setEnabled(false);
    startCliConfirmPoll();
    // Detached, so the confirmation poll and the lock state sent to the core do not wait for the
    // list.
    runDetached(loadThenMaintain(vault));
    startWatchtowerSchedule();
    logged(QStringLiteral("pushLockState"), _core->pushLockState(true));
}

// The list first: the maintenance calls and the scorer's warm-up would otherwise take the core's
// workers while it reads the list the window is waiting to show. They start once it is in and
// painted (their work on the core would share the machine with that paint).
QCoro::Task<void> AutoLockCoordinator::loadThenMaintain(std::shared_ptr<VaultService> vault) {
    const auto alive = _alive;
    auto core = _core;
    // A failed load is logged and does not stop the rest: the maintenance still runs if the vault
    // is open.
    try {
        co_await vault->refresh();
    } catch (...) {
        logFailure(QStringLiteral("FfiVaultService load"), std::current_exception());
    }
    // Checked after each wait, as the window may have closed or the vault may have been locked
    // again in the meantime.
    if (!*alive || !unlocked())
        co_return;
    co_await platform::afterPendingRepaints();
    if (!*alive || !unlocked())
        co_return;
    // The four jobs do not wait for one another. The last argument says whether to reload the list
    // when the count is above zero: false for the purge, true for the other three.
    runDetached(countedMaintenance(core, vault, QStringLiteral("purgeExpiredTrash"),
                                   QStringLiteral("[Tessaro] purged %1 expired trash items"),
                                   false));
    runDetached(countedMaintenance(core, vault, QStringLiteral("backfillItemHosts"),
                                   QStringLiteral("[Tessaro] backfilled host for %1 items"), true));
    runDetached(countedMaintenance(core, vault, QStringLiteral("migrateAiReadableTags"),
                                   QStringLiteral("[Tessaro] migrated ai-readable tag on %1 items"),
                                   true));
    runDetached(countedMaintenance(core, vault, QStringLiteral("backfillItemCreatedAt"),
                                   QStringLiteral("[Tessaro] backfilled created_at for %1 items"),
                                   true));
    logged(QStringLiteral("warmPasswordScorer"), core->warmPasswordScorer());
}

void AutoLockCoordinator::lockReaction() {
    auto& c = _container;
    c.read(autoLockServiceProvider)->setEnabled(false);
    // After a lock the window started itself, this is the second run. That does no harm: the timer
    // is already stopped, and the selections are set to empty once more.
    dropVaultContent();
    // The clipboard is cleared only if it still holds what the app put there, so something the
    // user copied since is kept.
    logged(QStringLiteral("clipboard clear"), [](auto clipboard) -> QCoro::Task<void> {
        co_await clipboard->clearIfStillOwned();
    }(c.notifier(clipboardSecurityServiceProvider)));
    stopWatchtowerSchedule();
    logged(QStringLiteral("pushLockState"), _core->pushLockState(false));
}

// Everything the window shows or keeps of the vault, let go of at once: run at the start of the
// window's own locks (before the core answers) and again by the lock reaction, which also
// covers locks that came from outside. Nothing here waits.
void AutoLockCoordinator::dropVaultContent() {
    auto& c = _container;
    // No reload of the list while the lock is under way.
    stopCliConfirmPoll();
    // Dialogs and menus never outlive the lock (a confirmation left open is a denial).
    if (auto* window = qobject_cast<QWidget*>(parent()))
        VeltoOverlay::dismissAll(window->window());
    c.read(mainWindowPlatformProvider)->clearVaultOnLock();
    // Besides the cached detail, the ids of the selected and the edited item and the kind of a new
    // one are emptied, so the next unlock does not reopen an item or a form from the last session.
    c.invalidate(selectedItemDetailProvider);
    c.set(selectedItemIdProvider, std::optional<QString>());
    c.set(editingItemIdProvider, std::optional<QString>());
    c.set(creatingNewItemKindProvider, std::optional<ItemKind>());
}

// The core refused a lock the window started: the vault is still open, so the list comes back
// and the confirmation poll goes on.
void AutoLockCoordinator::keepVaultContent() {
    // The vault may have been locked by another route before the refusal arrived; then there is
    // nothing to bring back. Selections and dialogs that were dropped are not restored.
    if (!unlocked())
        return;
    logged(QStringLiteral("FfiVaultService load"),
           _container.notifier(vaultServiceProvider)->refresh());
    startCliConfirmPoll();
}

// Each step starts only when the one before it has finished, and _alive is tested in between. The
// 900 ms pause leaves the window time to change to the vault view.
QCoro::Task<void> AutoLockCoordinator::afterUnlock() {
    const auto alive = _alive;
    co_await _clock->delay(900ms);
    if (!*alive)
        co_return;
    auto& c = _container;
    // A QPointer turns null if the widget is destroyed during one of the waits, which is why it is
    // tested again before each use.
    QPointer<QWidget> context = rootContext();
    if (context)
        co_await ui::maybeShowWhatsNew(context, c);
    if (!*alive)
        co_return;
    if (context)
        co_await ui::maybeNudgeBiometric(context, c);
    if (!*alive)
        co_return;
    logged(QStringLiteral("rememberAuthKey"),
           c.read(remoteApprovalServiceProvider)->rememberAuthKey());
    // Services are held in named values while their calls are awaited: g++ 12 can destroy a
    // temporary of an awaiting expression a second time once the coroutine resumes.
    auto platform = c.read(mainWindowPlatformProvider);
    co_await platform->processIncomingCredentialsAfterUnlock();
    if (!*alive)
        co_return;
    try {
        const QList<AiInboxEntry> report = co_await _core->takeAiInboxReport();
        if (!*alive || report.isEmpty() || !context)
            co_return;
        QList<ui::AiInboxNoticeEntry> entries;
        for (const AiInboxEntry& e : report)
            entries.append({e.title, e.saved, e.detail});
        // The list is reloaded only after the report call has returned.
        co_await ui::showAiInboxReport(context, entries);
        if (!*alive)
            co_return;
        auto vault = c.notifier(vaultServiceProvider);
        co_await vault->refresh();
    } catch (...) {
        platform::debugLog(QStringLiteral("[Tessaro] ai inbox report failed: ") +
                           platform::errorText(std::current_exception()));
    }
}

// ---- the grant badge

QCoro::Task<void> AutoLockCoordinator::updateGrantBadge() {
    // Without a grant the text stays empty, and that empty value removes the badge. The host is
    // told only when the text changes: 125 seconds left gives "AI 3", a tick 5 seconds later at
    // 120 gives "AI 2" and is sent, and one at 115 is still "AI 2" and sends nothing.
    const auto alive = _alive;
    auto service = _container.read(remoteApprovalServiceProvider);
    auto host = _container.read(hostMessengerProvider);
    std::optional<QString> text;
    try {
        const std::optional<RemoteGrant> grant = co_await service->activeGrantHere();
        if (!*alive)
            co_return;
        int minutes = 0;
        if (grant) {
            minutes = grantBadgeMinutes(_clock->now().secsTo(grant->expiresAt));
            text = QStringLiteral("AI %1").arg(minutes);
        }
        if (text == _lastBadgeText)
            co_return;
        // Remembered before it is sent: a failed send is not repeated, and a tick that starts
        // while this one waits for the host sends nothing twice.
        _lastBadgeText = text;
        QVariant tooltip;
        // The tooltip needs a window to tell the language; without one the badge is sent with a
        // null tooltip.
        QWidget* context = rootContext();
        if (grant && context) {
            tooltip = isZh(context) ? QStringLiteral("已放行 %1 · 剩 %2 分钟 —— 点开可立即锁定")
                                          .arg(grant->client)
                                          .arg(minutes)
                                    : QStringLiteral("%1 allowed · %2 min left — click to lock now")
                                          .arg(grant->client)
                                          .arg(minutes);
        }
        const QVariant args =
            QVariantMap{{QStringLiteral("text"), text ? QVariant(*text) : QVariant()},
                        {QStringLiteral("tooltip"), tooltip}};
        // The same channel on which the auto lock binding receives the host's notices, used here
        // in the other direction.
        const QString channel = QStringLiteral("local.tessaro.system_idle");
        const QString method = QStringLiteral("setGrantBadge");
        co_await invokeHost(host, channel, method, args);
    } catch (...) {
        const auto error = std::current_exception();
        platform::debugLog(QStringLiteral("[Tessaro] grant badge: ") + platform::errorText(error));
    }
}

// ---- incoming credentials

void AutoLockCoordinator::setUpIncomingCredentials() {
    auto platform = _container.read(mainWindowPlatformProvider);
    // Stays empty if there is no window yet, so the platform can tell an unknown language from a
    // known one.
    std::optional<bool> chinese;
    if (QWidget* context = rootContext())
        chinese = isZh(context);
    const auto alive = _alive;
    // Messages can come long after this call, so the window is looked up for each; one that
    // arrives with no window is dropped.
    platform->setUpIncomingCredentials(chinese, [this, alive](QString message) {
        if (!*alive)
            return;
        if (QWidget* context = rootContext())
            ToastManager::show(context, message);
    });
}

// ---- command-line confirmations

void AutoLockCoordinator::startCliConfirmPoll() {
    // Asks twice a second. The new timer replaces the one held before, so starting again after a
    // refused lock does not leave two polls running.
    _pollTimer = _clock->periodic(500ms, [this] { runDetached(pollCliConfirm()); });
}

void AutoLockCoordinator::stopCliConfirmPoll() {
    _pollTimer.reset();
}

QCoro::Task<void> AutoLockCoordinator::pollCliConfirm() {
    // One ask at a time: a tick that finds another in flight returns at once, and while a dialog
    // is open the ask only checks that its request still waits, so two requests can never open
    // two dialogs.
    if (_pollInFlight || !unlocked())
        co_return;
    const auto alive = _alive;
    auto core = _core;
    // Covers just the two questions to the core below, not the dialog. Both are caught, so a
    // failure cannot leave the flag set and end the polling.
    _pollInFlight = true;
    bool changed = false;
    try {
        changed = co_await core->takeExternalMutation();
    } catch (...) {
    }
    if (!*alive)
        co_return;
    // The command line or another process changed the vault, so the list is reloaded and a sync
    // and a rescan are scheduled.
    if (changed)
        reloadAfterOutsideChange(true);
    std::optional<CliConfirmRequest> request;
    // A failed ask counts as no request, which also closes a dialog that is open.
    try {
        request = co_await core->pollPendingCliConfirm();
    } catch (...) {
    }
    if (!*alive)
        co_return;
    // Cleared before the dialog opens: the ticks that follow must get through to notice that the
    // request on screen has ended.
    _pollInFlight = false;
    if (_dialogOpen) {
        // The core hands out the request on screen until it ends: another id, or none, means
        // it expired or its client gave up, and there is nothing left to allow.
        if (_shownConfirm && (!request || request->id != _shownConfirmId))
            _shownConfirm->dismiss();
        co_return;
    }
    if (!request)
        co_return;
    // Set before the wait, so later ticks take the branch above. It stays set until the answer is
    // fully handled, including the pause after an Allow.
    _dialogOpen = true;
    co_await answerCliConfirm(*request);
    if (*alive)
        _dialogOpen = false;
}

// The request is taken by value because it must outlast the waits. Every request is answered to
// the core, with false if anything goes wrong on the way, so the waiting terminal is not left
// without a reply.
QCoro::Task<void> AutoLockCoordinator::answerCliConfirm(CliConfirmRequest request) {
    const auto alive = _alive;
    auto core = _core;
    bool failed = false;
    try {
        QPointer<QWidget> context = rootContext();
        // Locked meanwhile, or no window to ask in: a denial.
        if (!context || !unlocked()) {
            co_await core->resolveCliConfirm(request.id, false);
            co_return;
        }
        VeltoOverlay* dialog = openCliConfirmDialog(context, request);
        // Remembered together with its id, so that pollCliConfirm can compare the request on
        // screen with the core's and dismiss the dialog. A dismissal brings no true answer and so
        // ends as a denial.
        _shownConfirm = dialog;
        _shownConfirmId = request.id;
        auto asked = dialog->result();
        const std::optional<QVariant> answer = co_await asked;
        // Only Allow allows: Deny, a click outside, Esc and a lock all deny.
        const bool allowed = answer && answer->toBool();
        co_await core->resolveCliConfirm(request.id, allowed);
        if (!allowed)
            co_return;
        // The client can act only once it has its answer, so the reload comes half a second later;
        // at once, it could read the list before the write.
        co_await _clock->delay(500ms);
        if (!*alive)
            co_return;
        // A read changes nothing, so it needs no sync and no rescan.
        reloadAfterOutsideChange(request.op != QLatin1String("read"));
    } catch (...) {
        platform::debugLog(QStringLiteral("[Tessaro] CLI confirm dialog failed: ") +
                           platform::errorText(std::current_exception()));
        failed = true;
    }
    // C++ does not permit co_await inside a catch handler, so the handler only sets the flag and
    // the denial is sent from here. If that fails as well, nothing more can be done.
    if (failed) {
        try {
            co_await core->resolveCliConfirm(request.id, false);
        } catch (...) {
        }
    }
}

// The list is always reloaded. Sync and rescan are scheduled only when the vault may have been
// written to.
void AutoLockCoordinator::reloadAfterOutsideChange(bool scheduleSync) {
    logged(QStringLiteral("FfiVaultService load"),
           _container.notifier(vaultServiceProvider)->refresh());
    if (!scheduleSync)
        return;
    _container.read(autoSyncProvider)->schedule();
    _container.read(watchtowerAutoRescanProvider)->schedule();
}

// ---- the watchtower schedule

void AutoLockCoordinator::startWatchtowerSchedule() {
    // The number marks this run of the schedule, and stopping raises it too. A paint callback
    // queued under 1 finds 2 after a lock, or 3 after the next unlock, and does nothing.
    ++_watchtowerSchedule;
    // Whatever is left of an earlier run is dropped first, so a second start does not leave two
    // timers or listeners.
    _watchtowerTimer.reset();
    if (_pendingFirstScan) {
        _pendingFirstScan->close();
        _pendingFirstScan.reset();
    }
    _firstScanFallback.reset();
    // With the list already there, no load needs waiting for and the first scan runs at once.
    if (!_container.read(vaultServiceProvider).isEmpty()) {
        firstWatchtowerScan();
    } else {
        // The scan waits until the window has painted the list: a scan of a large vault is a
        // few hundred milliseconds of the core's time, which would share the machine with
        // that paint.
        const quint64 schedule = _watchtowerSchedule;
        _pendingFirstScan =
            _container.listen(vaultServiceProvider, this, [this, schedule](const ItemRows& items) {
                // An empty list may only mean that the load is not done, so the wait goes on; the
                // fallback below covers a vault that really is empty.
                if (items.isEmpty())
                    return;
                // Each list before the paint queues one; the first scans and ends the listening.
                platform::afterPendingRepaints([this, alive = _alive, schedule] {
                    if (*alive && schedule == _watchtowerSchedule && _pendingFirstScan)
                        firstWatchtowerScan();
                });
            });
        // A vault without items is scanned too.
        _firstScanFallback = _clock->singleShot(5s, [this] {
            // The listener's handle tells whether the first scan is still due. Once it has run the
            // handle is empty, and this timer does nothing.
            if (_pendingFirstScan)
                firstWatchtowerScan();
        });
    }
    // Repeats every 1800 seconds, that is 30 minutes, counted from the unlock and not from the
    // first scan.
    _watchtowerTimer = _clock->periodic(1800s, [this] {
        if (unlocked())
            rescanWatchtower();
    });
}

void AutoLockCoordinator::firstWatchtowerScan() {
    // Closing the listener first makes the first scan happen once: the other queued callbacks and
    // the fallback all test this handle.
    if (_pendingFirstScan) {
        _pendingFirstScan->close();
        _pendingFirstScan.reset();
    }
    if (unlocked())
        rescanWatchtower();
}

void AutoLockCoordinator::rescanWatchtower() {
    // Without this, the call below could return the controller that already exists, and no new
    // scan would start.
    _container.invalidate(watchtowerReportProvider);
    // Building the controller runs its scan.
    (void)_container.notifier(watchtowerReportProvider);
}

void AutoLockCoordinator::stopWatchtowerSchedule() {
    // Makes paint callbacks that are still queued void. The fallback timer may yet fire, but it
    // finds no listener waiting.
    ++_watchtowerSchedule;
    _watchtowerTimer.reset();
    if (_pendingFirstScan) {
        _pendingFirstScan->close();
        _pendingFirstScan.reset();
    }
    // Asked first because notifier() would build a missing controller, and building one starts a
    // scan, here on a vault that has just been locked.
    if (_container.holds(watchtowerReportProvider))
        _container.notifier(watchtowerReportProvider)->clear();
}

}  // namespace tessaro
