// The rules behind the sync screens' texts: the health card's state table and its button, the
// last-run hints, the switch and turn-off confirmations with their device counts, the device-sync
// card's notes, the recent devices, the countdown, the adoption's result and the several-vaults
// marker of a join.
#include <gtest/gtest.h>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/sync/sync_texts.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The language is an argument of each function under test, so both can be checked side by side
// without changing an application setting.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

// The healthy baseline: configured, with a success two minutes ago and no error set here. Each
// case below changes just what its state needs, so a wrong card points to that one change.
SyncStatus configured(const QString& provider) {
    SyncStatus s;
    s.configured = true;
    s.provider = provider;
    s.lastSuccessAt = QDateTime::currentDateTime().addSecs(-120);
    return s;
}

TEST(SyncHealthCard, FollowsTheStateTableInItsOrder) {
    // One row of the table: the status and busy flag go in, the rest is what the card must show.
    // The field under stands for the card's buttonUnder.
    struct Case {
        const char* name;
        SyncStatus status;
        bool busy;
        QString title;
        QString textStart;
        QString button;
        HealthAction action;
        HealthTone tone;
        bool under;
    };
    // The state is recognised from words inside the error text, here vault_rekeyed within a
    // wrapped internal error.
    SyncStatus rekeyed = configured("webdav");
    rekeyed.lastError = "FfiError.internal(vault_rekeyed: keys rotated)";
    rekeyed.lastErrorAt = QDateTime::currentDateTime();
    // Has no lastErrorAt, so the merge card must come from the error text alone.
    SyncStatus foreign = configured("local_folder");
    foreign.lastError = "FfiError.foreignVault()";
    // An unreachable peer is a warning to wait, while the lost index further down is a failure in
    // the danger tone, though both are a lastError with a time.
    SyncStatus offline = configured("lan");
    offline.lastError = "backend unavailable: connection refused";
    offline.lastErrorAt = QDateTime::currentDateTime();
    // The last success is still set here and in the warnings case, so both must outrank the synced
    // state.
    SyncStatus pending = configured("webdav");
    pending.pendingCount = 3;
    SyncStatus warned = configured("webdav");
    warned.warnings = {"upload abc failed"};
    SyncStatus failing = configured("webdav");
    failing.lastError = "remote index is gone";
    failing.lastErrorAt = QDateTime::currentDateTime();
    // No error at all: the missing success time by itself makes the card say failed and offer a
    // retry.
    SyncStatus never = configured("webdav");
    never.lastSuccessAt.reset();
    // The first and last rows have equal statuses and differ in busy, which shows that a running
    // sync hides the synced state.
    const QList<Case> cases = {
        {"syncing", configured("webdav"), true, "Syncing", "", "Syncing…", HealthAction::syncNow,
         HealthTone::accent, false},
        {"rekeyed", rekeyed, false, "Needs reconnecting", "Encryption keys were changed",
         "Reconnect", HealthAction::adopt, HealthTone::warning, true},
        {"foreign", foreign, false, "Needs merge", "The other device already has a vault",
         "Merge into the other vault", HealthAction::adopt, HealthTone::warning, true},
        {"peer offline", offline, false, "Waiting for device",
         "The device you sync with is offline", "Sync now", HealthAction::syncNow,
         HealthTone::warning, false},
        {"pending", pending, false, "Needs attention",
         "3 item(s) need you to pick which version to keep.", "Sync now", HealthAction::syncNow,
         HealthTone::warning, false},
        {"warnings", warned, false, "Needs attention", "Part of the last sync didn't finish",
         "Sync now", HealthAction::syncNow, HealthTone::warning, false},
        {"index lost", failing, false, "Sync failed", "friendly", "Republish index",
         HealthAction::reindex, HealthTone::danger, false},
        {"never succeeded", never, false, "Sync failed", "Hasn't synced successfully yet.", "Retry",
         HealthAction::syncNow, HealthTone::danger, false},
        {"synced", configured("webdav"), false, "Synced", "Last succeeded 2 min ago.", "Sync now",
         HealthAction::syncNow, HealthTone::success, false},
    };
    for (const Case& c : cases) {
        // The age and the readable error are passed in ready made. "2 min ago" is this argument,
        // not worked out from the 120 seconds in the status, and "friendly" must turn up where the
        // card shows an error.
        const HealthCard card = healthCardOf(en, c.status, c.busy, QStringLiteral("2 min ago"),
                                             QStringLiteral("friendly"));
        EXPECT_EQ(card.title, c.title) << c.name;
        // An empty textStart demands an empty text. Without this branch startsWith would accept
        // anything, as every string starts with an empty one.
        if (c.textStart.isEmpty())
            EXPECT_TRUE(card.text.isEmpty()) << c.name;
        else
            EXPECT_TRUE(card.text.startsWith(c.textStart))
                << c.name << ": " << card.text.toStdString();
        EXPECT_EQ(card.buttonLabel, c.button) << c.name;
        EXPECT_EQ(card.action, c.action) << c.name;
        EXPECT_EQ(card.tone, c.tone) << c.name;
        EXPECT_EQ(card.buttonUnder, c.under) << c.name;
        EXPECT_TRUE(card.showButton) << c.name;
    }
    // The failing card ends with when it last worked; the republish button has the cloud icon.
    const HealthCard lost = healthCardOf(en, failing, false, QStringLiteral("5 min ago"), "Oops");
    EXPECT_EQ(lost.text, "Oops Last succeeded 5 min ago.");
    EXPECT_EQ(lost.buttonIcon, VeltoIcons::cloud);
    // Both states offer the adopt action; rejoin is what tells changed keys from a foreign vault.
    EXPECT_TRUE(healthCardOf(en, rekeyed, false, {}, {}).rejoin);
    EXPECT_FALSE(healthCardOf(en, foreign, false, {}, {}).rejoin);
    // Not configured (or not known yet): no button.
    EXPECT_FALSE(healthCardOf(en, std::nullopt, false, {}, {}).showButton);
    EXPECT_EQ(healthCardOf(zh, configured("webdav"), false, QStringLiteral("刚刚"), {}).text,
              "上次成功 刚刚。");
}

TEST(SyncLastRun, HintsOncePerKindInTheOrderOfTheirFirstLine) {
    // Five lines give two hints: the two upload lines share one, the note gives none, and the
    // "incomplete" line adds no third. The upload hint comes first because its line does.
    const QStringList hints =
        lastRunHints(en, {"upload a failed", "a note without a kind", "download b failed",
                          "upload c failed", "incomplete: d"});
    ASSERT_EQ(hints.size(), 2);
    EXPECT_TRUE(hints[0].startsWith("Some changes didn't upload"));
    EXPECT_TRUE(hints[1].startsWith("Some changes from your other devices"));
    // The second line is recognised by its Chinese words although the hints are asked for in
    // English, so matching doesn't depend on the display language.
    EXPECT_EQ(lastRunHints(en, {"remote manifest changed concurrently", "x 无法自动创建"}),
              QStringList({"Another device was syncing at the same moment — your changes will go "
                           "up on the next sync",
                           "The WebDAV sync folder doesn't exist and couldn't be created. Check "
                           "the address and that this account can write there."}));
}

TEST(SyncConfirmations, NameTheLocationsAndTheDevicesThatGetDisconnected) {
    // With no devices the sentence about disconnecting is left out entirely; one device takes the
    // singular and four the plural.
    EXPECT_EQ(hostingNotice(en, 0),
              "“Let a phone or another computer connect here” will be turned off as well.");
    EXPECT_TRUE(hostingNotice(en, 1).endsWith(
        "the 1 device connected to this computer will be disconnected."));
    EXPECT_TRUE(hostingNotice(en, 4).endsWith(
        "the 4 devices connected to this computer will be disconnected."));
    EXPECT_EQ(hostingNotice(zh, 2),
              "这台电脑的「让手机或另一台电脑连过来」会一起关闭,已连到这台的 2 台设备将断开。");

    // The old location is a provider id that the function turns into its label, while the new one
    // arrives as a label. With the hosting flag false no notice is added.
    EXPECT_EQ(switchMessage(en, false, "local_folder", "WebDAV", 0),
              "After switching to \"WebDAV\", this device syncs only with the new location.\n\n"
              "The encrypted copy on \"Local folder\" stays where it is — remove it yourself if "
              "you want it gone.");
    // With hosting on, the notice follows after a blank line and carries the device count.
    EXPECT_TRUE(switchMessage(en, true, "webdav", "Dropbox", 1)
                    .endsWith("\n\n“Let a phone or another computer connect here” will be turned "
                              "off as well; the 1 device connected to this computer will be "
                              "disconnected."));
    // Leaving this computer's hosting: the plural message alone.
    EXPECT_EQ(switchMessage(en, true, "lan_share", "WebDAV", 2),
              en.syncSwitchStopsSharingMsg("WebDAV", 2));
    // Here the hosting flag comes after the label. Zero devices again leave the notice without its
    // second half.
    EXPECT_TRUE(turnOffMessage(en, "WebDAV", true, 0)
                    .endsWith("Remove it yourself if you want it gone.\n\n“Let a phone or another "
                              "computer connect here” will be turned off as well."));
    EXPECT_TRUE(turnOffMessage(zh, "WebDAV", false, 0).contains("已经传到「WebDAV」"));
}

TEST(SyncLabels, RetiredAndOfferedProviders) {
    EXPECT_EQ(targetLabel(en, QStringLiteral("local_folder")), "Local folder");
    EXPECT_EQ(targetLabel(zh, QStringLiteral("lan_share")), "和我的其他设备同步");
    // A provider that is no longer offered reads the same as no provider at all.
    EXPECT_EQ(targetLabel(en, QStringLiteral("onedrive")), "Don't sync (this device only)");
    EXPECT_EQ(targetLabel(en, std::nullopt), "Don't sync (this device only)");
    // Ids with a known spelling get it; an unknown one such as "box" comes back unchanged.
    EXPECT_EQ(retiredProviderName("onedrive"), "OneDrive");
    EXPECT_EQ(retiredProviderName("s3"), "S3");
    EXPECT_EQ(retiredProviderName("box"), "box");
}

TEST(DeviceSyncCard, NoteAndBlockedReasonFollowTheProvider) {
    // An empty result means a new device may connect here. That holds without a status, with
    // iCloud and with this computer's own hosting; the other two providers each have their own
    // reason.
    EXPECT_FALSE(deviceSyncBlockedReason(en, std::nullopt));
    EXPECT_FALSE(deviceSyncBlockedReason(en, configured("icloud")));
    EXPECT_FALSE(deviceSyncBlockedReason(en, configured("lan_share")));
    EXPECT_TRUE(deviceSyncNote(en, configured("icloud")).has_value());
    EXPECT_FALSE(deviceSyncNote(en, configured("webdav")).has_value());
    // Compares the optional itself, so an empty result fails the check as well.
    EXPECT_EQ(deviceSyncBlockedReason(en, configured("webdav")),
              "This device syncs with WebDAV — just choose the same WebDAV on the new device; no "
              "need to connect to this one.");
    EXPECT_EQ(*deviceSyncBlockedReason(en, configured("lan")),
              "This device already syncs with another device — connect the new device to that "
              "one directly.");
}

TEST(DeviceSyncCard, ListsTheThreeMostRecentDevices) {
    // A fixed moment keeps the distances between the devices exact on every run.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // The two times are pairing and last seen, and last seen counts first: "c" was paired 20 days
    // ago but seen at t, so it leads. "b" follows at one day by its pairing, then "a" at five
    // days. "d" has neither time, sorts behind them and falls to the limit of three.
    const QList<LanPairedDevice> devices = {
        {"a", "Old", t.addDays(-9), t.addDays(-5)},
        {"b", "", t.addDays(-1), std::nullopt},  // never seen: by its pairing time
        {"c", "Phone", t.addDays(-20), t},
        {"d", "Tablet", std::nullopt, std::nullopt},
    };
    const QList<LanPairedDevice> recent = recentDevices(devices);
    ASSERT_EQ(recent.size(), 3);
    EXPECT_EQ(recent[0].id, "c");
    EXPECT_EQ(recent[1].id, "b");
    EXPECT_EQ(recent[2].id, "a");
    // This is "b", whose empty name must give the placeholder in either language.
    EXPECT_EQ(deviceName(en, recent[1]), "Unnamed device");
    EXPECT_EQ(deviceName(zh, recent[1]), "未命名设备");
}

TEST(DeviceSyncCard, CountdownAndCode) {
    // Minutes and seconds: 290 is 4 × 60 + 50, so 4:50. Seconds are padded to two digits, as 61
    // shows with 1:01.
    EXPECT_EQ(countdownText(en, 290), "New code in 4:50");
    EXPECT_EQ(countdownText(en, 61), "New code in 1:01");
    EXPECT_EQ(countdownText(zh, 9), "0:09 后自动换新码");
    // Zero and below mean the code has run out; a late tick such as -3 must not show a negative
    // time.
    EXPECT_EQ(countdownText(en, 0), "Getting a new code…");
    EXPECT_EQ(countdownText(en, -3), "Getting a new code…");
    // The limit is inclusive: the warning begins at exactly 30 seconds left.
    EXPECT_FALSE(countdownWarns(31));
    EXPECT_TRUE(countdownWarns(30));
    EXPECT_EQ(groupedCode("123456"), "123 456");
}

TEST(SyncConflicts, ItemLabelIsTheIdsFirstEightCharacters) {
    EXPECT_EQ(conflictItemLabel(en, "0f8fad5b-d9cb-469f-a165-70867728950e"), "Item 0f8fad5b");
    // An id shorter than eight characters is used whole, without padding.
    EXPECT_EQ(conflictItemLabel(en, "ab12c"), "Item ab12c");
    EXPECT_EQ(conflictItemLabel(zh, "ab12c"), "条目 ab12c");
}

TEST(SyncAdoption, ResultParagraphs) {
    // The arguments are the rejoin flag, then the number of items and an optional push error. One
    // item takes the singular; zero still gets the full sentence with the plural.
    EXPECT_EQ(adoptResultText(en, false, {1, std::nullopt}),
              "Merged 1 item from this device. Both devices now share one vault.\n\nThis device "
              "now uses the other vault's master password. Turn Touch ID unlock back on in "
              "Settings.");
    EXPECT_TRUE(adoptResultText(en, false, {0, std::nullopt})
                    .startsWith("Merged 0 items from this device."));
    const QString pushFailed = adoptResultText(en, false, {4, QStringLiteral("push failed")});
    // A failed push adds a paragraph between the merge result and the password note, making three
    // instead of two.
    EXPECT_EQ(pushFailed.split("\n\n").size(), 3);
    EXPECT_TRUE(pushFailed.split("\n\n")[1].startsWith("Sending the merge to the other device"));
    // With the flag set, the opening speaks of new keys and of changes brought along, not of a
    // merge.
    EXPECT_TRUE(adoptResultText(en, true, {2, std::nullopt})
                    .startsWith("This device now uses the new keys, and 2 changes it hadn't "
                                "synced were brought along."));
}

TEST(JoinAtFirstStart, SeveralVaultsMarker) {
    // ids without a value means the text has no usable marker; an empty list means the marker is
    // there but names no vault.
    struct Case {
        QString text;
        std::optional<QStringList> ids;
    };
    // The list is the run of lowercase hex digits, dashes and commas right after the colon. A
    // closing bracket ends it, and so does the capital in "ab12Cd,ef", which leaves "ab12" and
    // loses "ef". Bare commas give an empty list. A space or an X directly after the colon leaves
    // no run, so there is no result.
    const QList<Case> cases = {
        {"no marker here", std::nullopt},
        {"FfiError.internal(MULTIPLE_VAULTS:0a1b-2c,ff00-11)", QStringList{"0a1b-2c", "ff00-11"}},
        {"MULTIPLE_VAULTS:,,", QStringList{}},
        {"MULTIPLE_VAULTS: 0a1b", std::nullopt},
        {"MULTIPLE_VAULTS:XYZ", std::nullopt},
        {"MULTIPLE_VAULTS:ab12Cd,ef", QStringList{"ab12"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseMultipleVaults(c.text), c.ids) << c.text.toStdString();
}

TEST(LanPairing, CodeFieldKeepsSixDigits) {
    // Non-digits are dropped first and the rest is cut to six, so pasted spaces and dashes don't
    // use up places. A seventh digit is lost, and a shorter code stays as typed.
    EXPECT_EQ(pairingCodeDigits("12 3-4a56"), "123456");
    EXPECT_EQ(pairingCodeDigits("1234567"), "123456");
    EXPECT_EQ(pairingCodeDigits("abc"), "");
    EXPECT_EQ(pairingCodeDigits("12345"), "12345");
}

}  // namespace
