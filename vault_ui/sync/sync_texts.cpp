/*
 * Turns sync state, run warnings and LAN device records into the words and choices the sync
 * screens show. The functions take what they need through their parameters and hand back new
 * values, so there is no order of calls to keep. Provider ids and error texts are compared as
 * plain strings, which ties the literals here to the code that produces them. healthCardOf is the
 * centre: it takes the state from syncStateOf, refines it with markers found in the last error,
 * and picks text, button and action from the same flags. The confirmation messages are assembled
 * from targetLabel and hostingNotice.
 */
#include "vault_ui/sync/sync_texts.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// Straight double quotes for labels in the English messages; the Chinese switch and turn-off
// messages carry their own 「」 around the label.
QString quoted(const QString& s) {
    return QStringLiteral("\"") + s + QStringLiteral("\"");
}

// A missing text counts as not containing the part, so an optional error can be tested without
// checking it first. The match is case-sensitive.
bool contains(const std::optional<QString>& text, const char* part) {
    return text && text->contains(QLatin1String(part));
}

}  // namespace

// Compares exact ids. lan_share is not among them although targetLabel gives it the same label as
// lan, so having a label does not prove that a method has a form.
bool isFormMethod(const QString& target) {
    return target == QLatin1String("local_folder") || target == QLatin1String("webdav") ||
           target == QLatin1String("icloud") || target == QLatin1String("dropbox") ||
           target == QLatin1String("lan");
}

QString targetLabel(const AppLocalizations& l10n, const std::optional<QString>& provider) {
    // A missing provider becomes an empty string, matches none of the ids below and ends at the
    // not-syncing label, as does an id unknown here. A new provider needs its own branch, or
    // switchMessage would name the old location with that label.
    const QString p = provider.value_or(QString());
    if (p == QLatin1String("local_folder"))
        return l10n.pick("Local folder", "本地文件夹");
    if (p == QLatin1String("webdav"))
        return QStringLiteral("WebDAV");
    if (p == QLatin1String("icloud"))
        return QStringLiteral("iCloud Drive");
    if (p == QLatin1String("dropbox"))
        return QStringLiteral("Dropbox");
    // The two ids share one label, so a label cannot be mapped back to an id. Code that must tell
    // them apart, such as switchMessage, has to compare the id itself.
    if (p == QLatin1String("lan") || p == QLatin1String("lan_share"))
        return l10n.pick("Sync with my other devices", "和我的其他设备同步");
    return l10n.pick("Don't sync (this device only)", "不同步(仅本机)");
}

QString retiredProviderName(const QString& provider) {
    if (provider == QLatin1String("onedrive"))
        return QStringLiteral("OneDrive");
    if (provider == QLatin1String("s3"))
        return QStringLiteral("S3");
    return provider;
}

// Works in two passes over the same flags: the switch sets tone, title and text for the state,
// then the lines after it choose the button. Both passes test rekeyed before foreign, because a
// re-keyed vault counts as foreign too and would otherwise get the merge wording.
HealthCard healthCardOf(const AppLocalizations& l10n, const std::optional<SyncStatus>& status,
                        bool busy, const std::optional<QString>& ago,
                        const QString& friendlyLastError) {
    HealthCard card;
    card.state = syncStateOf(status, busy);
    // Without a status there is no error either, so the three flags below can be worked out
    // without testing the status again.
    const std::optional<QString> lastError = status ? status->lastError : std::nullopt;
    const bool rekeyed = contains(lastError, "vault_rekeyed");
    // rekeyed implies foreign. That is what gives a re-keyed vault the adopt action and the button
    // under the text, while its own flag keeps the wording and the rejoin mark distinct.
    const bool foreign = rekeyed || isForeignVaultError(lastError.value_or(QString()));
    const bool indexLost = contains(lastError, "remote index is gone");
    // pick takes both languages as ready strings, so both are built before it chooses. The test on
    // ago therefore has to enclose the whole call, as *ago may not be read when it is empty. An
    // empty result means there was no success to mention.
    const QString succeeded =
        ago ? l10n.pick(QStringLiteral("Last succeeded ") + *ago + QStringLiteral("."),
                        QStringLiteral("上次成功 ") + *ago + QStringLiteral("。"))
            : QString();
    switch (card.state) {
        case SyncState::syncing:
            card.tone = HealthTone::accent;
            card.title = l10n.pick("Syncing", "正在同步");
            break;
        case SyncState::error: {
            card.tone = HealthTone::danger;
            card.title = l10n.pick("Sync failed", "同步失败");
            // With an error and an earlier success the two sentences are joined by a space: the
            // friendly error, then "Last succeeded 5 min ago." With neither, only the "Hasn't
            // synced successfully yet." sentence is left.
            QString text =
                lastError ? friendlyLastError
                          : l10n.pick("Hasn't synced successfully yet.", "还没成功同步过一次。");
            if (!succeeded.isEmpty())
                text += QLatin1Char(' ') + succeeded;
            card.text = text;
            break;
        }
        case SyncState::attention:
            card.tone = HealthTone::warning;
            // The most specific cause wins. A vault that needs a master password comes before an
            // offline peer, and that before pending conflicts, so with 3 pending items and an
            // offline peer the card speaks of the peer and does not mention the items.
            if (rekeyed) {
                card.title = l10n.pick("Needs reconnecting", "需要重新接入");
                card.text = l10n.pick(
                    "Encryption keys were changed on another device. Reconnect this one with the "
                    "new "
                    "master password.",
                    "另一台设备更换了加密密钥,这台设备需要用新的主密码重新接入");
            } else if (foreign) {
                card.title = l10n.pick("Needs merge", "需要合并");
                card.text = l10n.pick(
                    "The other device already has a vault — enter its master password to merge and "
                    "start syncing",
                    "对方已有保险库,输入它的主密码合并后即可同步");
            } else if (lanPeerOffline(status)) {
                card.title = l10n.pick("Waiting for device", "等待另一台设备");
                card.text = l10n.pick(
                    "The device you sync with is offline. Put both on the same Wi-Fi and open and "
                    "unlock Tessaro there — syncing resumes automatically. Your local data is "
                    "safe.",
                    "你同步的另一台设备现在不在线。把它和本机连到同一个 WiFi、打开并解锁泰萨罗,就会"
                    "自动接着同步 — 本机数据不受影响。");
            } else if (status && status->pendingCount >= 1) {
                card.title = l10n.pick("Needs attention", "需要处理");
                card.text = l10n.pick(
                    QString::number(status->pendingCount) +
                        QStringLiteral(" item(s) need you to pick which version to keep."),
                    QString::number(status->pendingCount) +
                        QStringLiteral(" 项需要你决定该保留哪一版。"));
            } else {
                // What is left is an attention state with no marker, no offline peer and no
                // pending item, so the text asks nothing of the user.
                card.title = l10n.pick("Needs attention", "需要处理");
                card.text =
                    l10n.pick("Part of the last sync didn't finish; it will retry automatically.",
                              "上一轮同步有没做完的部分,下次会自动重试。");
            }
            break;
        // Three states share the success look. The text is the last success alone and stays empty
        // when there was none.
        case SyncState::localOnly:
        case SyncState::synced:
        case SyncState::offline:
            card.tone = HealthTone::success;
            card.title = l10n.pick("Synced", "已同步");
            card.text = succeeded;
            break;
    }
    // A missing status hides the button just as an unconfigured one does. The label, action and
    // icon are filled in regardless, so a reader of the card must look at showButton first.
    card.showButton = status && status->configured;
    // busy replaces only the label. The action below is still derived from the error, so disabling
    // the button during a run is up to the view that shows it.
    if (busy)
        card.buttonLabel = l10n.pick("Syncing…", "同步中…");
    else if (rekeyed)
        card.buttonLabel = l10n.pick("Reconnect", "重新接入");
    else if (foreign)
        card.buttonLabel = l10n.pick("Merge into the other vault", "合并到对方的保险库");
    else if (indexLost)
        card.buttonLabel = l10n.pick("Republish index", "重新发布索引");
    else if (card.state == SyncState::error)
        card.buttonLabel = l10n.pick("Retry", "重试");
    else
        card.buttonLabel = l10n.pick("Sync now", "立即同步");
    // Follows the order of the labels above, with rekeyed covered by foreign, so label and action
    // agree: an error that is both foreign and indexLost reads as a merge and adopts. "Retry" and
    // "Sync now" both lead to syncNow. Change the two chains together.
    card.action = foreign     ? HealthAction::adopt
                  : indexLost ? HealthAction::reindex
                              : HealthAction::syncNow;
    card.rejoin = rekeyed;
    card.buttonUnder = foreign;
    card.buttonIcon = indexLost ? VeltoIcons::cloud : VeltoIcons::sync;
    return card;
}

// insert reports whether the kind was new, so the set drops repeats while the list keeps the order
// of first appearance. Lines of the kinds deferred, notUploaded, deferred give two hints, the
// deferred one first. A line whose kind is not recognised is left out.
QStringList lastRunHints(const AppLocalizations& l10n, const QStringList& warnings) {
    QStringList hints;
    std::set<SyncWarningKind> seen;
    for (const QString& line : warnings) {
        const auto kind = syncWarningKind(line);
        if (!kind || !seen.insert(*kind).second)
            continue;
        switch (*kind) {
            case SyncWarningKind::notUploaded:
                hints << l10n.pick(
                    "Some changes didn't upload this time — they'll retry on the next sync",
                    "有些改动这次没传上去,下次同步会自动重试");
                break;
            case SyncWarningKind::notDownloaded:
                hints << l10n.pick(
                    "Some changes from your other devices didn't come through this time — they'll "
                    "retry on the next sync",
                    "其他设备的部分改动这次没拉下来,下次同步会自动重试");
                break;
            case SyncWarningKind::deferred:
                hints << l10n.pick(
                    "Another device was syncing at the same moment — your changes will go up on "
                    "the "
                    "next sync",
                    "另一台设备正好也在同步,你的改动下次同步时再传");
                break;
            case SyncWarningKind::remoteFolderMissing:
                hints << l10n.pick(
                    "The WebDAV sync folder doesn't exist and couldn't be created. Check the "
                    "address "
                    "and that this account can write there.",
                    "WebDAV 上的同步目录不存在,也没法自动创建:请检查地址,以及这个账号有没有写权限");
                break;
        }
    }
    return hints;
}

// English needs three forms (no device, one, several), while Chinese needs only two because its
// noun does not change with the number. With no device the part about disconnecting is dropped
// instead of showing a 0.
QString hostingNotice(const AppLocalizations& l10n, int devices) {
    if (l10n.isChinese()) {
        if (devices == 0)
            return QStringLiteral("这台电脑的「让手机或另一台电脑连过来」会一起关闭。");
        return QStringLiteral("这台电脑的「让手机或另一台电脑连过来」会一起关闭,已连到这台的 ") +
               QString::number(devices) + QStringLiteral(" 台设备将断开。");
    }
    if (devices == 0)
        return QStringLiteral(
            "“Let a phone or another computer connect here” will be turned off "
            "as well.");
    if (devices == 1)
        return QStringLiteral(
            "“Let a phone or another computer connect here” will be turned off "
            "as well; the 1 device connected to this computer will be "
            "disconnected.");
    return QStringLiteral(
               "“Let a phone or another computer connect here” will be turned off as "
               "well; the ") +
           QString::number(devices) +
           QStringLiteral(" devices connected to this computer will be disconnected.");
}

// leaving is a provider id and is turned into a label here, whereas toLabel must already be one.
// turnOffMessage differs: it expects a label for the place being left.
QString switchMessage(const AppLocalizations& l10n, bool hosting, const QString& leaving,
                      const QString& toLabel, int devices) {
    // Leaving lan_share while hosting returns a message of its own, which already receives the
    // device count. The early return also keeps hostingNotice from being added to it.
    if (hosting && leaving == QLatin1String("lan_share"))
        return l10n.syncSwitchStopsSharingMsg(toLabel, devices);
    const QString from = targetLabel(l10n, leaving);
    QString message =
        l10n.isChinese()
            ? QStringLiteral("改成「") + toLabel +
                  QStringLiteral("」之后,这台设备只和新位置同步。\n\n旧位置「") + from +
                  QStringLiteral("」上那份加密副本会留在原处,需要的话请自己去删。")
            : QStringLiteral("After switching to ") + quoted(toLabel) +
                  QStringLiteral(
                      ", this device syncs only with the new location.\n\nThe "
                      "encrypted copy on ") +
                  quoted(from) +
                  QStringLiteral(" stays where it is — remove it yourself if you want it gone.");
    if (hosting)
        message += QStringLiteral("\n\n") + hostingNotice(l10n, devices);
    return message;
}

// Takes no provider id, so unlike switchMessage it has no separate wording for lan_share; the
// caller passes the finished label, and hosting only adds the notice as a last paragraph.
QString turnOffMessage(const AppLocalizations& l10n, const QString& leavingLabel, bool hosting,
                       int devices) {
    QString message =
        l10n.isChinese()
            ? QStringLiteral("这台设备将不再和任何地方同步,本机数据完好无损。\n\n已经传到「") +
                  leavingLabel +
                  QStringLiteral(
                      "」的那份加密副本会留在原处 —— "
                      "我们不会替你删掉别人云盘上的东西。需要的话请自己去那里删。")
            : QStringLiteral(
                  "This device will stop syncing anywhere. Your local data is "
                  "untouched.\n\nThe encrypted copy already on ") +
                  quoted(leavingLabel) +
                  QStringLiteral(
                      " stays where it is — we don't delete things from your cloud "
                      "storage. Remove it yourself if you want it gone.");
    if (hosting)
        message += QStringLiteral("\n\n") + hostingNotice(l10n, devices);
    return message;
}

std::optional<QString> deviceSyncNote(const AppLocalizations& l10n,
                                      const std::optional<SyncStatus>& status) {
    // Comparing an empty optional with a string yields unequal, so a status without a provider
    // also returns no note and needs no separate check.
    if (!status || !status->configured || status->provider != QStringLiteral("icloud"))
        return std::nullopt;
    return l10n.pick(
        "This Mac syncs with iCloud Drive: iPhone, iPad and other Macs just pick iCloud Drive. "
        "Android phones can’t use iCloud — turn this on so they connect to this Mac on the same "
        "Wi-Fi and sync the same vault.",
        "这台电脑在用 iCloud Drive 同步:iPhone、iPad、其他 Mac 直接选 iCloud Drive "
        "就行。安卓手机用不了 iCloud,打开下面的开关,让它在同一个 Wi-Fi "
        "下连这台电脑,同步的是同一份。");
}

// No value means the switch may be offered. That holds while sync is not configured and for
// lan_share and icloud; lan and the remaining providers get a sentence saying where the new device
// should connect instead.
std::optional<QString> deviceSyncBlockedReason(const AppLocalizations& l10n,
                                               const std::optional<SyncStatus>& status) {
    if (!status || !status->configured)
        return std::nullopt;
    const QString provider = status->provider.value_or(QString());
    if (provider == QLatin1String("lan_share") || provider == QLatin1String("icloud"))
        return std::nullopt;
    if (provider == QLatin1String("lan"))
        return l10n.pick(
            "This device already syncs with another device — connect the new device to that one "
            "directly.",
            "这台设备正在和另一台设备同步 —— 让新设备直接连那一台就行。");
    // targetLabel would answer a missing provider with the not-syncing label, which would
    // contradict the sentence below, so that case uses an empty label.
    const QString label = status->provider ? targetLabel(l10n, status->provider) : QString();
    return l10n.isChinese() ? QStringLiteral("这台设备正在用 ") + label +
                                  QStringLiteral(" 同步 —— 新设备上直接选同一个 ") + label +
                                  QStringLiteral(" 就行,不需要连这台。")
                            : QStringLiteral("This device syncs with ") + label +
                                  QStringLiteral(" — just choose the same ") + label +
                                  QStringLiteral(
                                      " on the new device; no need to connect to this "
                                      "one.");
}

QList<LanPairedDevice> recentDevices(const QList<LanPairedDevice>& devices) {
    QList<LanPairedDevice> sorted = devices;
    // The last sighting wins over the pairing time. A device with neither gets the smallest
    // possible value and sorts behind those with a time, so it appears only when fewer than three
    // others do.
    const auto timeOf = [](const LanPairedDevice& d) -> qint64 {
        if (d.lastSeenAt)
            return d.lastSeenAt->toMSecsSinceEpoch();
        if (d.pairedAt)
            return d.pairedAt->toMSecsSinceEpoch();
        return std::numeric_limits<qint64>::min();
    };
    // The stable sort keeps devices with equal times in their incoming order, so the list does not
    // shuffle between refreshes of the same data. mid copes with fewer than three entries and
    // returns what there is.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const auto& a, const auto& b) { return timeOf(a) > timeOf(b); });
    return sorted.mid(0, 3);
}

QString deviceName(const AppLocalizations& l10n, const LanPairedDevice& device) {
    return device.name.isEmpty() ? l10n.pick("Unnamed device", "未命名设备") : device.name;
}

QString countdownText(const AppLocalizations& l10n, qint64 secondsLeft) {
    if (secondsLeft <= 0)
        return l10n.pick("Getting a new code…", "正在换新码…");
    // Minutes are not padded and seconds always take two digits: 65 gives 65 / 60 = 1 and 65 % 60
    // = 5, shown as "1:05". There is no hour part, so 3600 would read "60:00".
    const QString clock = QString::number(secondsLeft / 60) + QLatin1Char(':') +
                          QStringLiteral("%1").arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    return l10n.pick(QStringLiteral("New code in ") + clock,
                     clock + QStringLiteral(" 后自动换新码"));
}

QString groupedCode(const QString& code) {
    return code.left(3) + QLatin1Char(' ') + code.mid(3);
}

QString conflictItemLabel(const AppLocalizations& l10n, const QString& itemId) {
    return l10n.pick("Item ", "条目 ") + itemId.left(8);
}

QString adoptResultText(const AppLocalizations& l10n, bool rejoin, const AdoptVaultResult& result) {
    const int n = result.mergedItems;
    QStringList paragraphs;
    if (rejoin) {
        paragraphs << l10n.pick(QStringLiteral("This device now uses the new keys, and ") +
                                    QString::number(n) +
                                    QStringLiteral(" changes it hadn't synced were brought along."),
                                QStringLiteral("这台设备已经用上新的密钥,") + QString::number(n) +
                                    QStringLiteral(" 条之前没同步出去的修改也已带过去。"));
    } else {
        // The parentheses around the conditional matter: without them the closing sentence about
        // the shared vault would be joined to the plural branch only, and a merge of 1 item would
        // lose it.
        paragraphs << l10n.pick((n == 1 ? QStringLiteral("Merged 1 item from this device.")
                                        : QStringLiteral("Merged ") + QString::number(n) +
                                              QStringLiteral(" items from this device.")) +
                                    QStringLiteral(" Both devices now share one vault."),
                                QStringLiteral("已把这台设备上的 ") + QString::number(n) +
                                    QStringLiteral(" 条合并进去,两边现在是同一个保险库。"));
    }
    // Only the presence of a message counts here; its own text is not shown. It adds the paragraph
    // on the delayed upload, between the result and the master password note.
    if (result.message)
        paragraphs << l10n.pick(
            "Sending the merge to the other device didn't go through this "
            "time — it will catch up on the next sync.",
            "推给对方这一次没成功,稍后同步时会自动补上。");
    paragraphs << l10n.pick(
        "This device now uses the other vault's master password. Turn Touch "
        "ID unlock back on in Settings.",
        "这台设备的主密码已换成对方保险库的主密码;Touch ID解锁需要在设置里重新开启。");
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString webDavErrorSentence(const AppLocalizations& l10n, const std::exception_ptr& error,
                            const QString& context, const QWidget* ctx) {
    // Both checks search the text made from the exception, not its type. They must stay in step
    // with the wording that friendlyErrorText returns.
    const QString text = friendlyErrorText(error);
    if (text.contains(QLatin1String("invalidCredentials")))
        return l10n.pick(
            "Wrong username or password. Services like Jianguoyun need an app "
            "password, not your login password.",
            "用户名或密码不对。坚果云这类网盘要填「应用密码」,不是登录密码");
    // This Chinese fragment is matched whatever language the interface uses, because it is part of
    // the error text, not of a label. It has to be a QStringLiteral, since QLatin1String cannot
    // hold these characters.
    if (text.contains(QStringLiteral("无法自动创建")))
        return l10n.pick(
            "The WebDAV sync folder doesn't exist and couldn't be created. Check the "
            "address and that this account can write there.",
            "WebDAV 上的同步目录不存在,也没法自动创建:请检查地址,以及这个账号有没有"
            "写权限");
    return friendlyError(error, {.context = context, .ctx = ctx});
}

std::optional<QStringList> parseMultipleVaults(const QString& text) {
    // Compiled once and reused by later calls. The class takes lower-case hex digits, commas and
    // hyphens, so the match ends at the first other character, such as a space or a closing
    // bracket.
    static const QRegularExpression marker(QStringLiteral("MULTIPLE_VAULTS:([0-9a-f,\\-]+)"));
    const QRegularExpressionMatch m = marker.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QStringList ids;
    for (const QString& part : m.captured(1).split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        // Empty parts are skipped: "MULTIPLE_VAULTS:ab12,,cd34" gives ab12 and cd34. If only
        // commas follow the marker the result is an empty list, which is not the same as no value,
        // so a caller should test for both.
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

QString pairingCodeDigits(const QString& text) {
    QString digits;
    for (const QChar ch : text) {
        // Accepts ASCII digits only, where QChar::isDigit would also let other scripts' digits
        // through. "12-34 5678" becomes "123456": separators are dropped and reading stops at the
        // sixth digit.
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            digits += ch;
        if (digits.size() == 6)
            break;
    }
    return digits;
}

}  // namespace tessaro::ui
