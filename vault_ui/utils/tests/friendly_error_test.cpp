// friendlyError: every rule in both languages and without a localisation, their precedence,
// service codes, texts that pass through, the generic form and the reason trimming.
#include <QWidget>

#include <filesystem>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"

using namespace tessaro;
using namespace tessaro::ui;
using bridge::FfiError;

namespace {

// Holds two widgets, one localised in English and one in Chinese, so a test picks the language
// through the widget it passes as `ctx`. Passing none gives the third case the tests cover, the
// fallback without a localisation.
class FriendlyErrorTest : public ::testing::Test {
protected:
    FriendlyErrorTest() {
        installAppLocalizations(&english, AppLocale::en);
        installAppLocalizations(&chinese, AppLocale::zh);
    }
    // These helpers name no operation, so results of the generic form come without a "... failed:"
    // in front. Tests that need the operation call friendlyError directly.
    QString en(const std::exception& e) { return friendlyError(e, {.ctx = &english}); }
    QString zh(const std::exception& e) { return friendlyError(e, {.ctx = &chinese}); }
    QWidget english;
    QWidget chinese;
};

// An exception with nothing but its text. It sends a message through the rules that read words,
// whereas an FfiError also brings its kind.
std::runtime_error err(const char* text) {
    return std::runtime_error(text);
}

}  // namespace

// The messages are thrown as plain text, including those written like a core error. Several rows
// pin a narrow rule against a wide one: a corrupted error that names a missing shared vault key
// gets its own sentence, while one that says "header" gets the general one about corrupted data.
// In the same way the longer "lan pairing rejected" message mentions another machine, and the
// short one does not.
TEST_F(FriendlyErrorTest, EveryFixedRuleInBothLanguagesAndWithoutLocalisation) {
    // A row gives one message and its sentence in the three settings. Where `en` or `zh` is null
    // that check is skipped, so the row for "remote index is gone" checks the form without a
    // localisation alone.
    const struct {
        const char* message;
        const char* en;
        const char* zh;
        // Set where the sentence without a localisation is not the Chinese one, as for a foreign
        // vault or a lost index. A row without `zh` must set it, or the last check would expect an
        // empty text.
        const char* bare;  // without a localisation; null: the Chinese one
    } cases[] = {
        {"sync not configured",
         "Sync is not configured yet — pick a provider and save the settings first",
         "尚未配置同步 — 请先选择 provider 并保存配置后再试", nullptr},
        {"FfiError.SyncNotConfigured()",
         "Sync is not configured yet — pick a provider and save the settings first",
         "尚未配置同步 — 请先选择 provider 并保存配置后再试", nullptr},
        {"FfiError.invalidCredentials()", "Incorrect password, please check and try again",
         "密码不对,请再检查一下", nullptr},
        {"FfiError.notUnlocked()", "The vault is not unlocked yet", "保险库尚未解锁", nullptr},
        {"FfiError.notFound()", "Resource not found", "找不到对应的资源", nullptr},
        {"FfiError.alreadyExists()", "An item with the same name already exists", "同名条目已存在",
         nullptr},
        {"biometric prompt failed",
         "Biometric authentication failed — please use your master password",
         "生物识别失败,请使用主密码", nullptr},
        {"FfiError.io(field0: disk full)",
         "File I/O failed — please check disk permissions or path",
         "文件读写失败 — 请检查磁盘权限或路径是否存在", nullptr},
        {"FileSystemException: Cannot open file",
         "File I/O failed — please check disk permissions or path",
         "文件读写失败 — 请检查磁盘权限或路径是否存在", nullptr},
        {"sync: vault_rekeyed",
         "Encryption keys were changed on another device. Reconnect this one with the new master "
         "password.",
         "另一台设备更换了加密密钥,这台设备需要用新的主密码重新接入", nullptr},
        {"FfiError.foreignVault()",
         "The other device already has a vault — enter its master password to merge and start "
         "syncing",
         "对方已有保险库,输入它的主密码合并后即可同步",
         "这台设备和对方不是同一个保险库,两边的条目不会互通"},
        {"remote holds another account's vault",
         "The other device already has a vault — enter its master password to merge and start "
         "syncing",
         "对方已有保险库,输入它的主密码合并后即可同步",
         "这台设备和对方不是同一个保险库,两边的条目不会互通"},
        {"relay_unauthenticated",
         "Couldn't confirm this request came from one of your devices, so it was ignored. Update "
         "Tessaro on both your computer and phone.",
         "无法确认这条请求来自你自己的设备,已忽略。请把电脑和手机都升级到最新版", nullptr},
        {"relay_auth_key_missing",
         "Unlock Tessaro on this computer once, then you can approve from your phone.",
         "请先在这台电脑上解锁一次泰萨罗,之后才能用手机确认", nullptr},
        {"keys file lost its version tag",
         "Another device is running an older Tessaro. Update all your devices, then sync again.",
         "另一台设备上的泰萨罗版本较旧,请把所有设备升级到最新版后再同步", nullptr},
        {"version tag does not match",
         "A key file at your sync location was changed, so this sync was stopped for safety. Check "
         "the location is trusted, then try again.",
         "同步位置上的密钥文件被改动过,为安全起见本次不同步。确认同步位置可信后再试", nullptr},
        {"FfiError.corrupted(field0: older state refused: the sync location holds an older copy "
         "of this vault than this device has already seen (generation 2 of index 0a1b2c3d))",
         "The sync location holds an older copy of this vault than this device has already seen "
         "— it may have been restored from an old backup or put back by someone else. Nothing "
         "was synced and nothing on this device changed.",
         "同步位置上的这份保险库比这台设备已经见过的更旧 —— "
         "可能是从旧备份恢复的,或被别人放回去的。本次没有同步,本机数据没有任何改动",
         nullptr},
        {"FfiError.costlyDerivation(seconds: 5400, memory: 2147483648, ticket: 0a1b)",
         "Opening this needs an unusually slow unlock, far costlier than Tessaro itself ever asks "
         "for, so it was not started.",
         "打开它需要异常耗时的解锁,远超 Tessaro 自己所用的,因此没有开始", nullptr},
        {"FfiError.invalidInput(field0: derivation cancelled: the unlock was ended)",
         "The slow unlock was cancelled; nothing was opened.", "已取消耗时的解锁,没有打开任何内容",
         nullptr},
        {"FfiError.corrupted(field0: shared vault key missing: your key for this shared vault is "
         "missing)",
         "Your key for this shared vault is missing at the sync location or no longer opens. This "
         "device keeps the vault as it last knew it; ask its owner or an admin to add you again.",
         "同步位置上你在这个共享保险库的密钥不见了或已打不开。这台设备保留它上次所知的样子;"
         "请让保险库的所有者或管理员重新添加你",
         nullptr},
        {"FfiError.corrupted(field0: shared vault change refused: the sync location holds a copy)",
         "The sync location holds a copy of this shared vault that no owner or admin you trust has "
         "signed, or an older one, so it was not taken. This device keeps the vault as it last "
         "knew it.",
         "同步位置上这个共享保险库的副本不是你信任的所有者或管理员签的名,"
         "或是更旧的版本,因此没有采用。这台设备保留它上次所知的样子",
         nullptr},
        {"FfiError.remoteIndexLost(field0: 3)",
         "The index file at your sync location is gone — none of your data is missing, just the "
         "\"table of contents\". Usually this means the folder was deleted while tidying up, or "
         "your cloud drive failed to sync one file.",
         "同步位置上的索引文件不见了 —— "
         "你的数据一条都没少,只是那份「目录」没了。常见原因是整理云盘时删掉了"
         "文件夹,或云盘漏同步了一个文件。",
         "同步位置上的索引文件不见了 —— 你的数据一条都没少,只是那份「目录」没了"},
        {"remote index is gone", nullptr, nullptr,
         "同步位置上的索引文件不见了 —— 你的数据一条都没少,只是那份「目录」没了"},
        {"lan_no_wifi",
         "This phone isn’t on Wi-Fi — join the same Wi-Fi as your computer and try again",
         "这台手机现在没连 Wi-Fi —— 连上和电脑同一个 Wi-Fi 再试", nullptr},
        {"lan_vpn_blocks",
         "Your VPN won’t let apps reach the local network — turn on “allow apps to bypass” or "
         "“bypass LAN” in the VPN, or pause it and try again",
         "手机上的 VPN 不允许 App 直接连局域网 —— 在 VPN "
         "里打开「允许应用绕过」或「绕过局域网」,或者暂时关掉 "
         "VPN 再试",
         nullptr},
        {"lan_unpaired",
         "This device was removed on the other computer. Pair again to keep syncing.",
         "这台设备已被那台电脑移除,重新配对后就能继续同步", nullptr},
        {"lan pairing rejected: the computer that answered could not prove it knows the code, so "
         "the code is wrong or has expired",
         "Wrong or expired code, or another machine on this network stands in for the computer — "
         "enter the code shown on the computer right now; if it fails again, pair by scanning the "
         "computer's QR code",
         "配对码不对或已过期,也可能是网络里另一台机器冒充了那台电脑 —— "
         "照电脑上现在显示的码再输一次;还不行就扫电脑上的二维码配对",
         nullptr},
        {"lan pairing rejected",
         "Wrong or expired code — enter the code shown on the computer right now (it changes every "
         "5 minutes)",
         "配对码不对或已过期 —— 照电脑上现在显示的码再输一次(码每 5 分钟自动更换)", nullptr},
        {"lan peer has not published a vault yet",
         "The other device isn’t ready yet — on that device, turn “Let a phone or another computer "
         "connect here” off and on again, then reconnect",
         "对方还没准备好 —— 在那台设备上把「让手机或另一台电脑连过来」关掉再打开,然后重新连",
         nullptr},
        {"FfiError.unavailable(field0: mount)",
         "Can't reach the sync location — check that the drive is mounted, the network is up, or "
         "that the folder hasn't moved. Your local data is unaffected.",
         "同步位置暂时读不到 — "
         "请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被移走。本机数据不受影响",
         nullptr},
        {"FfiError.syncConflict()", "Sync conflict — the remote has been updated, please retry",
         "同步冲突 — 远端在本次提交后又有更新,请重试", nullptr},
        {"integrity check failed for row",
         "The vault may have been tampered with — please contact support or restore from a trusted "
         "backup",
         "保险库可能被篡改 — 请联系支持或恢复最近的可信备份", nullptr},
        {"FfiError.SignatureInvalid()",
         "The vault may have been tampered with — please contact support or restore from a trusted "
         "backup",
         "保险库可能被篡改 — 请联系支持或恢复最近的可信备份", nullptr},
        {"FfiError.corrupted(field0: header)",
         "Data corrupted — please check if the file was modified by an external tool",
         "数据损坏 — 请检查文件是否被外部工具修改", nullptr},
        {"FfiError.versionConflict(stored: 3, expected: 2)",
         "Version conflict — data may have been edited on another device",
         "版本冲突 — 数据可能在其他设备同时编辑过", nullptr},
        {"FfiError.unsupportedSchema(field0: 9)",
         "Unsupported data version — please upgrade the app",
         "不支持的数据版本 — 请升级 app 后再试", nullptr},
        {"FfiError.schemaTooOld(field0: 0)",
         "Data version is too old — open it once with an earlier version of the app to upgrade it.",
         "数据版本太旧 — 请先用较早版本的 app 打开一次完成升级", nullptr},
        {"the default vault cannot be deleted", "The default vault can't be deleted",
         "默认保险库不能删除", nullptr},
        {"this deleted vault cannot be restored",
         "This vault's key can no longer be found, so it can't be restored",
         "这个保险库的密钥已找不回,无法恢复", nullptr},
        {"FfiError.internal(field0: boom)", "Internal error, please try again later",
         "内部错误,请稍后重试", nullptr},
    };
    for (const auto& c : cases) {
        // One exception serves the three checks, so a difference between them can come from the
        // options alone.
        const auto e = err(c.message);
        if (c.en) {
            EXPECT_EQ(en(e), QString::fromUtf8(c.en)) << c.message;
        }
        if (c.zh) {
            EXPECT_EQ(zh(e), QString::fromUtf8(c.zh)) << c.message;
        }
        // Called without options, hence without a widget to take a language from.
        EXPECT_EQ(friendlyError(e), QString::fromUtf8(c.bare ? c.bare : c.zh)) << c.message;
    }
}

// Texts that could fit more than one sentence, to pin which is chosen. A change in the order of
// the rules can move such a text to another sentence while the rows above, which mostly name one
// condition, still pass.
TEST_F(FriendlyErrorTest, TheFirstMatchingRuleWins) {
    EXPECT_EQ(en(FfiError::notFound()), "Resource not found");
    // The text names two conditions, notFound and corrupted, and is told as the first.
    EXPECT_EQ(en(err("FfiError.notFound() while reading a corrupted index")), "Resource not found");
    // "biometric" alone is not rule 6; the bare word "unavailable" is the sync location.
    EXPECT_EQ(en(err("biometric unavailable")),
              "Can't reach the sync location — check that the drive is mounted, the network is "
              "up, or that the folder hasn't moved. Your local data is unaffected.");
    // Differs from the table's "biometric prompt failed" in its last word alone. No rule takes it,
    // so the short text comes out unchanged.
    EXPECT_EQ(en(err("biometric prompt dismissed")), "biometric prompt dismissed");
    // Two core error names in one text: the password sentence wins over the one about a locked
    // vault.
    EXPECT_EQ(en(err("invalidCredentials and notUnlocked")),
              "Incorrect password, please check and try again");
    // The real core error's text form.
    EXPECT_EQ(en(FfiError::invalidInput("url")), "Configuration incomplete: url");
    // Compare the plain text "biometric unavailable" above: the kind and the bare word lead to the
    // same sentence.
    EXPECT_EQ(en(FfiError::unavailable("x")),
              "Can't reach the sync location — check that the drive is mounted, the network is "
              "up, or that the folder hasn't moved. Your local data is unaffected.");
}

// Here the errors are real FfiError values, so the kind is there to be used and not just a text.
// The rows repeat sentences of the text table on purpose: an error must read the same whether it
// arrives as itself or as its text form.
TEST_F(FriendlyErrorTest, EveryKindOfTheCoresErrorHasItsSentence) {
    const struct {
        // Held by value as FfiError, so the exception pointer made from it below keeps the type
        // and with it the kind.
        FfiError error;
        const char* en;
        const char* zh;
        const char* bare;  // null: the Chinese one
    } cases[] = {
        {FfiError::notUnlocked(), "The vault is not unlocked yet", "保险库尚未解锁", nullptr},
        {FfiError::invalidCredentials(), "Incorrect password, please check and try again",
         "密码不对,请再检查一下", nullptr},
        {FfiError::notFound(), "Resource not found", "找不到对应的资源", nullptr},
        {FfiError::alreadyExists(), "An item with the same name already exists", "同名条目已存在",
         nullptr},
        {FfiError::unsupportedSchema(uint16_t{9}),
         "Unsupported data version — please upgrade the app",
         "不支持的数据版本 — 请升级 app 后再试", nullptr},
        {FfiError::schemaTooOld(uint16_t{0}),
         "Data version is too old — open it once with an earlier version of the app to upgrade it.",
         "数据版本太旧 — 请先用较早版本的 app 打开一次完成升级", nullptr},
        {FfiError::versionConflict(uint32_t{3}, uint32_t{2}),
         "Version conflict — data may have been edited on another device",
         "版本冲突 — 数据可能在其他设备同时编辑过", nullptr},
        {FfiError::corrupted(QString("header")),
         "Data corrupted — please check if the file was modified by an external tool",
         "数据损坏 — 请检查文件是否被外部工具修改", nullptr},
        {FfiError::syncConflict(), "Sync conflict — the remote has been updated, please retry",
         "同步冲突 — 远端在本次提交后又有更新,请重试", nullptr},
        {FfiError::invalidInput(QString("url")), "Configuration incomplete: url", "配置不完整:url",
         nullptr},
        {FfiError::io(QString("disk full")),
         "File I/O failed — please check disk permissions or path",
         "文件读写失败 — 请检查磁盘权限或路径是否存在", nullptr},
        {FfiError::unavailable(QString("mount")),
         "Can't reach the sync location — check that the drive is mounted, the network is up, or "
         "that the folder hasn't moved. Your local data is unaffected.",
         "同步位置暂时读不到 — "
         "请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被移走。本机数据不受影响",
         nullptr},
        {FfiError::remoteIndexLost(uint64_t{3}),
         "The index file at your sync location is gone — none of your data is missing, just the "
         "\"table of contents\". Usually this means the folder was deleted while tidying up, or "
         "your cloud drive failed to sync one file.",
         "同步位置上的索引文件不见了 —— "
         "你的数据一条都没少,只是那份「目录」没了。常见原因是整理云盘时删掉了"
         "文件夹,或云盘漏同步了一个文件。",
         "同步位置上的索引文件不见了 —— 你的数据一条都没少,只是那份「目录」没了"},
        {FfiError::foreignVault(),
         "The other device already has a vault — enter its master password to merge and start "
         "syncing",
         "对方已有保险库,输入它的主密码合并后即可同步",
         "这台设备和对方不是同一个保险库,两边的条目不会互通"},
        {FfiError::internal(QString("boom")), "Internal error, please try again later",
         "内部错误,请稍后重试", nullptr},
        {FfiError::costlyDerivation(uint64_t{5400}, uint64_t{1} << 31, QString("0a1b")),
         "Opening this needs an unusually slow unlock, far costlier than Tessaro itself ever asks "
         "for, so it was not started.",
         "打开它需要异常耗时的解锁,远超 Tessaro 自己所用的,因此没有开始", nullptr},
    };
    // Collects the distinct kinds. A kind listed twice counts once, so a repeated row cannot make
    // up for a missing one in the final comparison.
    std::set<FfiError::Variant> kinds;
    for (const auto& c : cases) {
        kinds.insert(c.error.variant());
        // The same error as a caught exception would arrive. The overload for exception pointers
        // has to find the kind inside it and give the sentence the direct call gives.
        const std::exception_ptr thrown = std::make_exception_ptr(c.error);
        EXPECT_EQ(en(c.error), QString::fromUtf8(c.en)) << c.error.what();
        EXPECT_EQ(zh(c.error), QString::fromUtf8(c.zh)) << c.error.what();
        // The three-way check of the text table again, with the Chinese sentence expected where
        // `bare` is null.
        EXPECT_EQ(friendlyError(c.error), QString::fromUtf8(c.bare ? c.bare : c.zh))
            << c.error.what();
        EXPECT_EQ(friendlyError(thrown, {.ctx = &english}), QString::fromUtf8(c.en))
            << c.error.what();
    }
    // A kind added to the core's list gets a sentence here first.
    EXPECT_EQ(kinds.size(), static_cast<size_t>(wire::schema::kErrorKindCount));
}

TEST_F(FriendlyErrorTest, TheCoresErrorIsKnownByItsKindAndTheConditionItsMessageNames) {
    // In the row on missing credentials the provider's name ends at the semicolon: "WebDAV; sign
    // in again ..." gives "WebDAV", and the advice after it is left out.
    const struct {
        FfiError error;
        const char* en;
    } cases[] = {
        // The conditions of sync, the relay and the local network come as the core's message.
        {FfiError::unavailable(QString("backend unavailable: lan unreachable 10.0.0.2:7420: "
                                       "Connection Failed: refused (os error 111)")),
         "Can't reach the computer at 10.0.0.2:7420 — make sure both devices are on the same "
         "Wi-Fi and turn off any VPN / proxy (refused)"},
        {FfiError::invalidInput(QString("sync_credentials_missing:WebDAV; sign in again in the "
                                        "sync settings")),
         "Your WebDAV credentials are missing or expired — reconnect in Sync settings"},
        {FfiError::invalidInput(QString("sync not configured")),
         "Sync is not configured yet — pick a provider and save the settings first"},
        {FfiError::unavailable(QString("vault_rekeyed: the keys of this vault were changed")),
         "Encryption keys were changed on another device. Reconnect this one with the new master "
         "password."},
        {FfiError::corrupted(QString("the version tag does not match: the key file at the sync "
                                     "location was changed outside Tessaro")),
         "A key file at your sync location was changed, so this sync was stopped for safety. "
         "Check the location is trusted, then try again."},
        {FfiError::corrupted(QString("integrity check failed: row 4")),
         "The vault may have been tampered with — please contact support or restore from a "
         "trusted backup"},
        {FfiError::invalidInput(QString("default vault cannot be deleted")),
         "The default vault can't be deleted"},
        // Words of another kind in the message do not make it that kind.
        {FfiError::internal(QString("the system random source is unavailable")),
         "Internal error, please try again later"},
        {FfiError::io(QString("notFound while writing")),
         "File I/O failed — please check disk permissions or path"},
        {FfiError::internal(QString("corrupted")), "Internal error, please try again later"},
        // The whole detail, also when it holds parentheses.
        {FfiError::invalidInput(QString("name (at most 64 characters) is too long")),
         "Configuration incomplete: name (at most 64 characters) is too long"},
    };
    // English alone is enough here: the rows test which sentence is chosen, and its translations
    // are checked above.
    for (const auto& c : cases)
        EXPECT_EQ(en(c.error), QString::fromUtf8(c.en)) << c.error.what();
}

// Two parts of the message are carried into the sentence: the address after "lan unreachable" and
// what follows it, shortened as the trimReason cases below show.
TEST_F(FriendlyErrorTest, LanUnreachableTakesTheAddressAndATrimmedReason) {
    EXPECT_EQ(en(err("FfiError.unavailable(field0: lan unreachable 192.168.1.20:7420: Connection "
                     "Failed: Connect error: timed out (os error 110))")),
              "Can't reach the computer at 192.168.1.20:7420 — make sure both devices are on the "
              "same Wi-Fi and turn off any VPN / proxy (timed out)");
    // Nothing to trim here: the reason is the single word "refused", and the Chinese sentence
    // takes the same two parts.
    EXPECT_EQ(zh(err("lan unreachable 10.0.0.2:80: refused")),
              "连不上电脑 10.0.0.2:80 —— 确认两台设备在同一个 WiFi,关掉 VPN / 代理后重试(refused)");
    // Without an address and a reason in the expected form both places stay empty, while the
    // sentence keeps its fixed words. That explains the two spaces and the empty brackets.
    EXPECT_EQ(en(err("lan unreachable somewhere")),
              "Can't reach the computer at  — make sure both devices are on the same Wi-Fi and "
              "turn off any VPN / proxy ()");
}

// What follows the colon names the provider. It is put into the sentence, and a message that names
// none gets a sentence of its own.
TEST_F(FriendlyErrorTest, MissingSyncCredentialsNameTheProvider) {
    // The blanks on both sides of the name are trimmed, or they would show up inside the sentence.
    EXPECT_EQ(en(err("sync_credentials_missing: WebDAV ")),
              "Your WebDAV credentials are missing or expired — reconnect in Sync settings");
    // LAN is shown under a localised name, "Local network" here and its Chinese form below,
    // whereas WebDAV goes in as written.
    EXPECT_EQ(en(err("sync_credentials_missing:LAN")),
              "Your Local network credentials are missing or expired — reconnect in Sync settings");
    EXPECT_EQ(zh(err("sync_credentials_missing:LAN")),
              "局域网直连 凭据未配置或已失效 — 请到同步设置里重新连接一次");
    EXPECT_EQ(en(err("sync_credentials_missing")),
              "Sync credentials are missing or expired — reconnect in Sync settings");
    // A colon with nothing after it counts as no name, like the message without a colon above.
    EXPECT_EQ(zh(err("sync_credentials_missing:")),
              "同步凭据未配置或已失效 — 请到同步设置里重新连接一次");
}

// The detail of an invalid input decides between three results: shown alone, shown behind a
// prefix, or replaced by a general sentence.
TEST_F(FriendlyErrorTest, InvalidInputDetail) {
    // A detail written in Chinese already reads as a sentence for the user, so it is shown alone,
    // and the English window gets it untranslated.
    EXPECT_EQ(zh(FfiError::invalidInput("保险库名称不能为空")), "保险库名称不能为空");
    EXPECT_EQ(en(FfiError::invalidInput("保险库名称不能为空")), "保险库名称不能为空");
    // "url" is a bare field name and not a sentence, so the localised prefix is needed to make
    // sense of it.
    EXPECT_EQ(en(FfiError::invalidInput("url")), "Configuration incomplete: url");
    EXPECT_EQ(zh(FfiError::invalidInput("url")), "配置不完整:url");
    EXPECT_EQ(en(err("invalidInput")), "Input is invalid, please check the form");
    // Empty brackets hold no detail, so this ends in the same general sentence as the bare word
    // above; the prefix would have nothing to follow it.
    EXPECT_EQ(zh(err("FfiError.invalidInput(field0: )")), "输入有问题,请检查表单");
}

// Separates texts from exceptions. A QString, or a string thrown as a value, may be a service code
// and is otherwise shown as it is; the text of an exception object is not looked up as a code.
TEST_F(FriendlyErrorTest, ServiceCodesAndTextsThatPassThrough) {
    // A known code is replaced by its sentence in the widget's language, and the next line shows
    // the Chinese one used when there is no widget.
    EXPECT_EQ(friendlyError(QString("tq:captcha_failed"), {.ctx = &english}),
              "Verification didn't pass. Please try again.");
    EXPECT_EQ(friendlyError(QString("tq:captcha_failed")), "人机验证未通过,请重新验证");
    // An unknown code has no sentence and matches no rule, so it comes back unchanged, prefix
    // included.
    EXPECT_EQ(friendlyError(QString("tq:other_code"), {.ctx = &english}), "tq:other_code");
    // A code still goes through the rules as a whole text.
    EXPECT_EQ(friendlyError(QString("tq:notFound"), {.ctx = &english}), "Resource not found");
    // An exception's text never counts as a service code.
    EXPECT_EQ(en(err("tq:captcha_failed")), "tq:captcha_failed");

    // 150 characters are more than the 100 at which an exception's text is cut. The text still
    // comes back whole and without "Sync failed", although an operation is named.
    const QString long150 = QString(150, QLatin1Char('x'));
    EXPECT_EQ(friendlyError(long150, {.context = "Sync", .ctx = &english}), long150);
    // Texts thrown as values are texts too.
    EXPECT_EQ(friendlyError(std::make_exception_ptr(long150), {.context = "Sync"}), long150);
    // The pointer holds a std::string and not an exception, so the code is recognised, unlike the
    // same words in a runtime_error above.
    EXPECT_EQ(friendlyError(std::make_exception_ptr(std::string("tq:captcha_failed"))),
              "人机验证未通过,请重新验证");
}

// Covers exceptions that no rule recognises: the message is cut when long, and the operation, if
// named, is put in front.
TEST_F(FriendlyErrorTest, TheGenericFormCutsAndNamesTheOperation) {
    const std::string long150(150, 'y');
    // 150 characters become the first 100 and an ellipsis, 101 in all.
    const QString cut = QString(100, QLatin1Char('y')) + QStringLiteral("…");
    EXPECT_EQ(en(err(long150.c_str())), cut);
    // The limit counts the message alone. The operation's name is added after the cut, so the full
    // text is longer than 101 characters.
    EXPECT_EQ(friendlyError(err(long150.c_str()), {.context = "vault-switch", .ctx = &english}),
              "vault-switch failed: " + cut);
    EXPECT_EQ(friendlyError(err(long150.c_str()), {.context = "同步", .ctx = &chinese}),
              "同步 失败:" + cut);
    // The type name at the front is replaced by words for the user, and what follows the colon is
    // kept.
    EXPECT_EQ(friendlyError(err("TimeoutException: after 8s"), {.ctx = &english}),
              "Operation timed out: after 8s");
    // Both changes together: the operation comes first, then the timeout wording, then the detail
    // "after 8s".
    EXPECT_EQ(
        friendlyError(err("TimeoutException: after 8s"), {.context = "oauth", .ctx = &chinese}),
        "oauth 失败:操作超时:after 8s");
    EXPECT_EQ(en(err("StateException: not ready")), "Statenot ready");
    // An empty pointer means there is no error to tell, so the text is empty and not a generic
    // failure.
    EXPECT_EQ(friendlyError(std::exception_ptr(), {.ctx = &english}), "");
}

// The message "cannot write" holds none of the phrases the text table uses for file errors, and
// the standard leaves the exact wording of what() to the library. The exception comes from the
// standard library and is no FfiError, yet it has to be told as a file error.
TEST_F(FriendlyErrorTest, FileSystemErrorsAreFileErrors) {
    const std::filesystem::filesystem_error fs("cannot write", std::filesystem::path("/x/kit.html"),
                                               std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(en(fs), "File I/O failed — please check disk permissions or path");
    // The same through a pointer, the form in which a caught exception is handed on.
    EXPECT_EQ(friendlyError(std::make_exception_ptr(fs), {.ctx = &english}),
              "File I/O failed — please check disk permissions or path");
}

// The language is looked up from the passed widget through its parents, so what matters is where
// the widget stands and not whether one was passed.
TEST_F(FriendlyErrorTest, AWidgetOutsideEveryLocalisedWindowGetsTheChineseSentence) {
    // No localisation is installed on this widget and it has no parent to inherit one from. It is
    // treated as if no widget had been given.
    QWidget loose;
    EXPECT_EQ(friendlyError(err("invalidCredentials"), {.ctx = &loose}), "密码不对,请再检查一下");
    // Nothing is installed on the child itself; it finds English through its parent, which also
    // deletes it.
    auto* child = new QWidget(&english);
    EXPECT_EQ(friendlyError(err("invalidCredentials"), {.ctx = child}),
              "Incorrect password, please check and try again");
}

// The helper that makes a network failure short enough for a sentence, tested by itself so that
// its steps can be told apart.
TEST(TrimReasonTest, Cases) {
    using friendly_error_detail::trimReason;
    // Leading parts that end in "failed:" or "error:" go, in either case and several in a row, as
    // does a URL with its colon. "(os error N)" is removed wherever it stands: "refused (os error
    // 111) again (os error 4)" leaves "refused again". Of several lines the first is kept, and a
    // break at the very start does not count as an empty first line.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Connection Failed: Connect error: timed out (os error 110)", "timed out"},
        {"  https://10.0.0.2:7420/sync: connection refused  ", "connection refused"},
        {"dns failed: IO ERROR: no route", "no route"},
        {"first line\nsecond line", "first line"},
        {"\nonly after a leading break", "only after a leading break"},
        {"refused (os error 111) again (os error 4)", "refused again"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimReason(QString::fromUtf8(c.in)), c.out) << c.in;
    // The limit here is 80 characters, below the 100 of the generic form: a reason of 100 keeps 80
    // and gains an ellipsis.
    const QString longReason(100, QLatin1Char('r'));
    EXPECT_EQ(trimReason(longReason), QString(80, QLatin1Char('r')) + QStringLiteral("…"));
}

// This check goes by script. It separates a detail already written for the user, as in the
// invalid-input test above, from a technical word that needs a prefix.
TEST(UserFacingProseTest, CjkScripts) {
    using friendly_error_detail::isUserFacingProse;
    // Chinese characters, Katakana and Hangul are accepted in turn; a script left out would put
    // the prefix before a finished sentence.
    EXPECT_TRUE(isUserFacingProse("名称"));
    EXPECT_TRUE(isUserFacingProse("カタカナ"));
    EXPECT_TRUE(isUserFacingProse("한국어"));
    EXPECT_FALSE(isUserFacingProse("url"));
    // Accented Latin letters lie outside ASCII as well, so a test for non-ASCII characters would
    // wrongly accept this word.
    EXPECT_FALSE(isUserFacingProse("Ünïcödé"));
}

// The editor's save offers to rebase on the stored item only for a version conflict, whether
// the core's error arrives as itself or as its text form.
TEST_F(FriendlyErrorTest, AVersionConflictIsKnownByItsKindOrItsTextForm) {
    // The conflict counts as an FfiError of that kind or as a thrown string in its text form. An
    // io error whose message says "versionConflict" does not, since a known kind outweighs the
    // words in its message; offering a rebase there would answer the wrong problem. An empty
    // pointer is no conflict either.
    const struct {
        std::exception_ptr error;
        bool conflict;
    } cases[] = {
        {std::make_exception_ptr(FfiError::versionConflict(uint32_t{4}, uint32_t{3})), true},
        {std::make_exception_ptr(FfiError::notFound()), false},
        {std::make_exception_ptr(QString("FfiError.versionConflict(stored: 4, expected: 3)")),
         true},
        {std::make_exception_ptr(std::runtime_error("disk full")), false},
        {std::make_exception_ptr(FfiError::io(QString("versionConflict"))), false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isVersionConflict(c.error), c.conflict)
            << friendlyErrorText(c.error).toStdString();
}
