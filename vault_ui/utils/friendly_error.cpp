/*
 * Turns a failure, whether an exception or a plain text, into one sentence for the user in English
 * or Chinese. The input is first reduced to an ErrorForm; explain then walks an ordered rule table
 * and takes the first rule that matches, which gives a fixed sentence or builds one from details
 * cut out of the message. When no rule matches, a text comes back unchanged and an exception's
 * message is tidied and shortened. The order of the table is part of its meaning, since specific
 * phrases have to be tried before the broad kinds that may carry them.
 */
#include "vault_ui/utils/friendly_error.h"

#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_core/models/sync_models.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// Which sentence to give: English, Chinese, or Chinese for a caller without a localisation
// (two rules have a text of their own for that case).
enum class Voice { english, chinese, chineseBare };

// The wordings of one rule. They stay empty in a rule that builds its sentence instead.
struct Sentences {
    QString english;
    QString chinese;
    QString chineseBare;  // empty: the Chinese one

    // A caller without a localisation gets the ordinary Chinese sentence unless the rule has a
    // bare one, so most rules can leave that field empty.
    QString in(Voice v) const {
        switch (v) {
            case Voice::english:
                return english;
            case Voice::chinese:
                return chinese;
            case Voice::chineseBare:
                return chineseBare.isEmpty() ? chinese : chineseBare;
        }
        return chinese;
    }
};

// Both Chinese voices give the Chinese text here; only Sentences tells them apart.
QString say(Voice v, const QString& english, const QString& chinese) {
    return v == Voice::english ? english : chinese;
}

using Kind = bridge::FfiError::Variant;

// Makes a case-sensitive substring test that succeeds on the first needle found. The needles are
// moved into the returned function, which has to own them because the rule table keeps it long
// after this call.
std::function<bool(const QString&)> containsAny(QStringList needles) {
    return [needles = std::move(needles)](const QString& m) {
        for (const QString& n : needles) {
            if (m.contains(n))
                return true;
        }
        return false;
    };
}

// Gives an empty string both when the pattern is not found and when the group holds only spaces,
// so callers need a single isEmpty check before falling back to a general sentence.
QString firstGroup(const QString& message, const QRegularExpression& pattern) {
    const QRegularExpressionMatch match = pattern.match(message);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// What the rules read of one failure.
struct ErrorForm {
    QString message;      // a text as it is, an exception's what(), an FfiError's text form
    bool isText = false;  // the error was a text, not an exception
    // A core error: its kind, and the text it carries (the core's own message, which holds
    // the phrases of its sync, relay and local-network conditions).
    std::optional<Kind> kind;
    // Stays empty unless kind is set; the two are filled together from an FfiError.
    QString payload;

    // What the phrases are looked for in.
    const QString& phrasesIn() const { return kind ? payload : message; }
};

// Cuts the address and the reason out of the core's message. For "lan unreachable pc:80:
// Connection Failed: refused" the address is "pc:80" and the reason, once trimReason has dropped
// the prefix, is "refused". The dot in the pattern does not match a line break, so the reason ends
// with its line.
QString lanUnreachable(const ErrorForm& form, Voice v) {
    static const QRegularExpression pattern(QStringLiteral(R"(lan unreachable ([^:]+:\d+): (.*))"));
    const QRegularExpressionMatch match = pattern.match(form.phrasesIn());
    const QString address = match.hasMatch() ? match.captured(1) : QString();
    QString reason = match.hasMatch() ? match.captured(2) : QString();
    // In a text, the reason is often cut from inside a parenthesised core message.
    if (reason.endsWith(QLatin1Char(')')) &&
        reason.count(QLatin1Char(')')) > reason.count(QLatin1Char('('))) {
        // Take the text "unavailable(field0: lan unreachable pc:80: refused (os error 61))". The
        // captured reason ends in two closing brackets but has one opening bracket, so the last
        // one belongs to the wrapper and goes. That leaves "refused (os error 61)", which
        // trimReason shortens to "refused"; without the chop a stray bracket would remain.
        reason.chop(1);
    }
    reason = friendly_error_detail::trimReason(reason);
    return say(v,
               QStringLiteral("Can't reach the computer at ") + address +
                   QStringLiteral(" — make sure both devices are on the same Wi-Fi and turn off "
                                  "any VPN / proxy (") +
                   reason + QStringLiteral(")"),
               QStringLiteral("连不上电脑 ") + address +
                   QStringLiteral(" —— 确认两台设备在同一个 WiFi,关掉 VPN / 代理后重试(") + reason +
                   QStringLiteral(")"));
}

// Names the service whose credentials failed, taken from the text after the colon:
// "sync_credentials_missing:WebDAV)" gives "WebDAV", since a bracket is outside the allowed
// characters. With no label, or a blank one, the sentence speaks of sync credentials in general.
QString syncCredentialsMissing(const ErrorForm& form, Voice v) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(sync_credentials_missing:([A-Za-z0-9 _.-]+))"));
    QString label = firstGroup(form.phrasesIn(), pattern);
    // This label is a code rather than a name to show, so it is replaced by words in the user's
    // language; other labels appear as they are.
    if (label == QLatin1String("LAN"))
        label = say(v, "Local network", QStringLiteral("局域网直连"));
    if (label.isEmpty()) {
        return say(
            v,
            QStringLiteral("Sync credentials are missing or expired — reconnect in Sync settings"),
            QStringLiteral("同步凭据未配置或已失效 — 请到同步设置里重新连接一次"));
    }
    return say(
        v,
        QStringLiteral("Your ") + label +
            QStringLiteral(" credentials are missing or expired — reconnect in Sync settings"),
        label + QStringLiteral(" 凭据未配置或已失效 — 请到同步设置里重新连接一次"));
}

// Shows the detail the error carries. A detail already written for users is returned alone,
// whatever the voice; another one gets an introduction in the chosen language, so "server" becomes
// "Configuration incomplete: server". An empty detail leads to the general request to check the
// form.
QString invalidInput(const ErrorForm& form, Voice v) {
    // The core's error carries the detail itself; a text holds it inside the error's text form.
    static const QRegularExpression pattern(QStringLiteral(R"(invalidInput\(field0:\s*([^)]+)\))"));
    QString detail = form.kind ? form.payload.trimmed() : firstGroup(form.message, pattern);
    if (detail.isEmpty()) {
        return say(v, QStringLiteral("Input is invalid, please check the form"),
                   QStringLiteral("输入有问题,请检查表单"));
    }
    if (friendly_error_detail::isUserFacingProse(detail))
        return detail;
    return say(v, QStringLiteral("Configuration incomplete: ") + detail,
               QStringLiteral("配置不完整:") + detail);
}

// A rule knows a failure by the core's error kind where the core gives one, else by the
// phrases of the core's messages (in an error's text, or anywhere in a text); a text that
// names an error kind (a core error passed on as its text form) is known by that name.
struct Rule {
    // Read only for an error that has a kind. An empty list leaves the rule to its phrases.
    std::vector<Kind> kinds;
    std::function<bool(const QString&)> phrases;    // none: the rule has no phrases
    std::function<bool(const QString&)> kindNames;  // how a text names the kinds
    Sentences sentences;
    std::function<QString(const ErrorForm&, Voice)> build;  // instead of fixed sentences

    // A core error is judged by its kind or by phrases in its payload, and kindNames is not
    // consulted: an io error whose payload happens to say "unavailable" does not match the
    // unavailable rule. Without a kind, the whole message is searched for phrases and for kind
    // names. The functions are tested before the call because calling an empty std::function
    // throws.
    bool matches(const ErrorForm& form) const {
        if (form.kind) {
            return std::find(kinds.begin(), kinds.end(), *form.kind) != kinds.end() ||
                   (phrases && phrases(form.payload));
        }
        return (phrases && phrases(form.message)) || (kindNames && kindNames(form.message));
    }
};

// In order: the first rule that matches decides.
const std::vector<Rule>& rules() {
    // Built once, on the first call, and shared from then on. The two helper lambdas write into r
    // by reference and are used only while the table is being filled.
    static const std::vector<Rule> table = [] {
        std::vector<Rule> r;
        // A core condition without a kind of its own, known by its phrases.
        auto phrase = [&r](QStringList needles, Sentences s) {
            // With no kinds listed, a core error of any kind matches as soon as its payload holds
            // one of the needles. Such a rule therefore has to stand above the kind rule that
            // would otherwise claim the same error.
            r.push_back({{}, containsAny(std::move(needles)), {}, std::move(s), {}});
        };
        // A kind of the core's errors; a text names it by the kind's name.
        auto kind = [&r](Kind k, Sentences s) {
            // The phrase slot is empty, so a core error matches by its kind alone, whatever its
            // payload says. The needle comes from variantName, which keeps the text search in step
            // with the name the bridge uses.
            r.push_back({{k},
                         {},
                         containsAny({QString::fromLatin1(bridge::FfiError::variantName(k))}),
                         std::move(s),
                         {}});
        };
        // Both spellings are listed because the search respects case and spaces, so neither would
        // find the other.
        phrase({"sync not configured", "SyncNotConfigured"},
               {QStringLiteral("Sync is not configured yet — pick a provider and save the "
                               "settings first"),
                QStringLiteral("尚未配置同步 — 请先选择 provider 并保存配置后再试"),
                {}});
        kind(Kind::invalidCredentials,
             {QStringLiteral("Incorrect password, please check and try again"),
              QStringLiteral("密码不对,请再检查一下"),
              {}});
        kind(Kind::notUnlocked, {QStringLiteral("The vault is not unlocked yet"),
                                 QStringLiteral("保险库尚未解锁"),
                                 {}});
        kind(Kind::notFound,
             {QStringLiteral("Resource not found"), QStringLiteral("找不到对应的资源"), {}});
        kind(Kind::alreadyExists, {QStringLiteral("An item with the same name already exists"),
                                   QStringLiteral("同名条目已存在"),
                                   {}});
        // Both words have to occur, in either order. containsAny accepts one needle alone, hence a
        // test of its own: "failed" by itself would catch unrelated errors.
        r.push_back(
            {{},
             [](const QString& m) {
                 return m.contains(QLatin1String("biometric")) &&
                        m.contains(QLatin1String("failed"));
             },
             {},
             {QStringLiteral("Biometric authentication failed — please use your master password"),
              QStringLiteral("生物识别失败,请使用主密码"),
              {}},
             {}});
        // "io" alone is too short a name to look for in a text.
        r.push_back({{Kind::io},
                     {},
                     [](const QString& m) {
                         // The second test relies on the prefix that formOf and friendlyError put
                         // before a filesystem_error's message. Changing that prefix in one place
                         // only would let file errors slip past this rule.
                         return m.contains(QLatin1String("FfiError.io(")) ||
                                m.startsWith(QLatin1String("FileSystemException"));
                     },
                     {QStringLiteral("File I/O failed — please check disk permissions or path"),
                      QStringLiteral("文件读写失败 — 请检查磁盘权限或路径是否存在"),
                      {}},
                     {}});
        r.push_back({{},
                     [](const QString& m) { return isVaultRekeyedError(m); },
                     {},
                     {QStringLiteral("Encryption keys were changed on another device. Reconnect "
                                     "this one with the new master password."),
                      QStringLiteral("另一台设备更换了加密密钥,这台设备需要用新的主密码重新接入"),
                      {}},
                     {}});
        // Caught by its kind or, for other errors, by the predicate. The bare text differs from
        // the Chinese one: it states that the two vaults do not share entries and does not ask for
        // a password.
        r.push_back({{Kind::foreignVault},
                     [](const QString& m) { return isForeignVaultError(m); },
                     {},
                     {QStringLiteral("The other device already has a vault — enter its master "
                                     "password to merge and start syncing"),
                      QStringLiteral("对方已有保险库,输入它的主密码合并后即可同步"),
                      QStringLiteral("这台设备和对方不是同一个保险库,两边的条目不会互通")},
                     {}});
        phrase({"relay_unauthenticated"},
               {QStringLiteral("Couldn't confirm this request came from one of your devices, so "
                               "it was ignored. Update Tessaro on both your computer and phone."),
                QStringLiteral(
                    "无法确认这条请求来自你自己的设备,已忽略。请把电脑和手机都升级到最新版"),
                {}});
        phrase({"relay_auth_key_missing"},
               {QStringLiteral(
                    "Unlock Tessaro on this computer once, then you can approve from your phone."),
                QStringLiteral("请先在这台电脑上解锁一次泰萨罗,之后才能用手机确认"),
                {}});
        phrase({"lost its version tag"},
               {QStringLiteral("Another device is running an older Tessaro. Update all your "
                               "devices, then sync again."),
                QStringLiteral("另一台设备上的泰萨罗版本较旧,请把所有设备升级到最新版后再同步"),
                {}});
        phrase({"version tag does not match"},
               {QStringLiteral("A key file at your sync location was changed, so this sync was "
                               "stopped for safety. Check the location is trusted, then try "
                               "again."),
                QStringLiteral(
                    "同步位置上的密钥文件被改动过,为安全起见本次不同步。确认同步位置可信后再试"),
                {}});
        // The phrase counts for core errors of other kinds too, while the name "remoteIndexLost"
        // is looked for only in errors without a kind. The bare text leaves out the usual causes
        // and keeps the news that no data is missing.
        r.push_back(
            {{Kind::remoteIndexLost},
             containsAny({"remote index is gone"}),
             containsAny({"remoteIndexLost"}),
             {QStringLiteral("The index file at your sync location is gone — none of your data "
                             "is missing, just the \"table of contents\". Usually this means "
                             "the folder was deleted while tidying up, or your cloud drive "
                             "failed to sync one file."),
              QStringLiteral(
                  "同步位置上的索引文件不见了 —— 你的数据一条都没少,只是那份「目录」没了。"
                  "常见原因是整理云盘时删掉了文件夹,或云盘漏同步了一个文件。"),
              QStringLiteral(
                  "同步位置上的索引文件不见了 —— 你的数据一条都没少,只是那份「目录」没了")},
             {}});
        phrase({"lan_no_wifi"},
               {QStringLiteral("This phone isn’t on Wi-Fi — join the same Wi-Fi as your "
                               "computer and try again"),
                QStringLiteral("这台手机现在没连 Wi-Fi —— 连上和电脑同一个 Wi-Fi 再试"),
                {}});
        phrase({"lan_vpn_blocks"},
               {QStringLiteral("Your VPN won’t let apps reach the local network — turn on “allow "
                               "apps to bypass” or “bypass LAN” in the VPN, or pause it and try "
                               "again"),
                QStringLiteral(
                    "手机上的 VPN 不允许 App 直接连局域网 —— 在 VPN 里打开「允许应用绕过」或"
                    "「绕过局域网」,或者暂时关掉 VPN 再试"),
                {}});
        phrase({"lan_unpaired"},
               {QStringLiteral(
                    "This device was removed on the other computer. Pair again to keep syncing."),
                QStringLiteral("这台设备已被那台电脑移除,重新配对后就能继续同步"),
                {}});
        // The desktop could not prove it knows the code: a mistyped code looks the same from
        // here as a machine on the network answering in the desktop's place.
        phrase({"could not prove it knows the code"},
               {QStringLiteral("Wrong or expired code, or another machine on this network stands "
                               "in for the computer — enter the code shown on the computer right "
                               "now; if it fails again, pair by scanning the computer's QR code"),
                QStringLiteral("配对码不对或已过期,也可能是网络里另一台机器冒充了那台电脑 —— "
                               "照电脑上现在显示的码再输一次;还不行就扫电脑上的二维码配对"),
                {}});
        phrase({"lan pairing rejected"},
               {QStringLiteral("Wrong or expired code — enter the code shown on the computer "
                               "right now (it changes every 5 minutes)"),
                QStringLiteral(
                    "配对码不对或已过期 —— 照电脑上现在显示的码再输一次(码每 5 分钟自动更换)"),
                {}});
        // Has to stay above the unavailable rule. A text such as "unavailable(field0: lan
        // unreachable pc:80: refused)" satisfies both, and only this one names the computer and
        // the reason.
        r.push_back({{}, containsAny({"lan unreachable"}), {}, {}, &lanUnreachable});
        phrase({"lan peer has not published a vault yet"},
               {QStringLiteral("The other device isn’t ready yet — on that device, turn “Let a "
                               "phone or another computer connect here” off and on again, then "
                               "reconnect"),
                QStringLiteral(
                    "对方还没准备好 —— 在那台设备上把「让手机或另一台电脑连过来」关掉再打开,"
                    "然后重新连"),
                {}});
        // In a text, the bare word stands for the kind (and for "backend unavailable").
        r.push_back({{Kind::unavailable},
                     containsAny({"backend unavailable"}),
                     containsAny({"unavailable"}),
                     {QStringLiteral("Can't reach the sync location — check that the drive is "
                                     "mounted, the network is up, or that the folder hasn't "
                                     "moved. Your local data is unaffected."),
                      QStringLiteral(
                          "同步位置暂时读不到 — 请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被"
                          "移走。本机数据不受影响"),
                      {}},
                     {}});
        kind(Kind::syncConflict,
             {QStringLiteral("Sync conflict — the remote has been updated, please retry"),
              QStringLiteral("同步冲突 — 远端在本次提交后又有更新,请重试"),
              {}});
        // Refusals of what a sync location holds: the core gives them as a corrupted error
        // whose message names the condition.
        phrase({"older state refused"},
               {QStringLiteral("The sync location holds an older copy of this vault than this "
                               "device has already seen — it may have been restored from an old "
                               "backup or put back by someone else. Nothing was synced and "
                               "nothing on this device changed."),
                QStringLiteral("同步位置上的这份保险库比这台设备已经见过的更旧 —— 可能是从旧备份"
                               "恢复的,或被别人放回去的。本次没有同步,本机数据没有任何改动"),
                {}});
        // Like the refusal rules around it, this must come before the corrupted kind, which would
        // otherwise answer with the general sentence about a damaged file.
        phrase({"shared vault key missing"},
               {QStringLiteral("Your key for this shared vault is missing at the sync location "
                               "or no longer opens. This device keeps the vault as it last knew "
                               "it; ask its owner or an admin to add you again."),
                QStringLiteral("同步位置上你在这个共享保险库的密钥不见了或已打不开。这台设备保留"
                               "它上次所知的样子;请让保险库的所有者或管理员重新添加你"),
                {}});
        phrase({"shared vault change refused"},
               {QStringLiteral("The sync location holds a copy of this shared vault that no "
                               "owner or admin you trust has signed, or an older one, so it was "
                               "not taken. This device keeps the vault as it last knew it."),
                QStringLiteral("同步位置上这个共享保险库的副本不是你信任的所有者或管理员签的名,"
                               "或是更旧的版本,因此没有采用。这台设备保留它上次所知的样子"),
                {}});
        kind(Kind::costlyDerivation,
             {QStringLiteral("Opening this needs an unusually slow unlock, far costlier than "
                             "Tessaro itself ever asks for, so it was not started."),
              QStringLiteral("打开它需要异常耗时的解锁,远超 Tessaro 自己所用的,因此没有开始"),
              {}});
        phrase({"derivation cancelled"},
               {QStringLiteral("The slow unlock was cancelled; nothing was opened."),
                QStringLiteral("已取消耗时的解锁,没有打开任何内容"),
                {}});
        // One sentence for three wordings. "integrity check failed" can also arrive inside an
        // error of the corrupted kind, which is a further reason to keep this rule above that one.
        phrase({"vault signature invalid", "SignatureInvalid", "integrity check failed"},
               {QStringLiteral("The vault may have been tampered with — please contact support "
                               "or restore from a trusted backup"),
                QStringLiteral("保险库可能被篡改 — 请联系支持或恢复最近的可信备份"),
                {}});
        // Matches a corrupted error whatever its message says, so a new condition reported under
        // this kind needs its phrase rule placed above this line to be seen.
        kind(Kind::corrupted,
             {QStringLiteral(
                  "Data corrupted — please check if the file was modified by an external tool"),
              QStringLiteral("数据损坏 — 请检查文件是否被外部工具修改"),
              {}});
        kind(Kind::versionConflict,
             {QStringLiteral("Version conflict — data may have been edited on another device"),
              QStringLiteral("版本冲突 — 数据可能在其他设备同时编辑过"),
              {}});
        kind(Kind::unsupportedSchema,
             {QStringLiteral("Unsupported data version — please upgrade the app"),
              QStringLiteral("不支持的数据版本 — 请升级 app 后再试"),
              {}});
        kind(Kind::schemaTooOld,
             {QStringLiteral("Data version is too old — open it once with an earlier version "
                             "of the app to upgrade it."),
              QStringLiteral("数据版本太旧 — 请先用较早版本的 app 打开一次完成升级"),
              {}});
        // The fixed sentences are empty because the function builds the result. The rule stands
        // above invalidInput so that a text holding both names, as in "invalidInput(field0:
        // sync_credentials_missing:WebDAV)", still leads to the advice to reconnect.
        r.push_back(
            {{}, containsAny({"sync_credentials_missing"}), {}, {}, &syncCredentialsMissing});
        phrase({"default vault cannot be deleted"},
               {QStringLiteral("The default vault can't be deleted"),
                QStringLiteral("默认保险库不能删除"),
                {}});
        phrase({"deleted vault cannot be restored"},
               {QStringLiteral("This vault's key can no longer be found, so it can't be restored"),
                QStringLiteral("这个保险库的密钥已找不回,无法恢复"),
                {}});
        r.push_back({{Kind::invalidInput}, {}, containsAny({"invalidInput"}), {}, &invalidInput});
        // "internal" alone is too common a word to look for in a text.
        r.push_back({{Kind::internal},
                     {},
                     containsAny({"FfiError.internal"}),
                     {QStringLiteral("Internal error, please try again later"),
                      QStringLiteral("内部错误,请稍后重试"),
                      {}},
                     {}});
        return r;
    }();
    return table;
}

// A null pointer means the caller gave no context or none was found for it; the answer is then
// Chinese, in the bare wording where a rule has one.
Voice voiceOf(const AppLocalizations* l10n) {
    if (l10n == nullptr)
        return Voice::chineseBare;
    return l10n->isChinese() ? Voice::chinese : Voice::english;
}

ErrorForm formOf(const bridge::FfiError& e) {
    return {QString::fromUtf8(e.what()), false, e.variant(), e.field0Text()};
}

// Rethrows the stored exception to learn its type. The clauses for filesystem_error and FfiError
// have to precede std::exception, which would otherwise take them and lose the prefix or the kind.
// A null pointer gives an empty form, and an object of an unlisted type becomes "unknown error".
// Only the three string types are marked as text.
ErrorForm formOf(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const QString& text) {
        return {text, true};
    } catch (const std::string& text) {
        return {QString::fromStdString(text), true};
    } catch (const char* text) {
        return {QString::fromUtf8(text), true};
    } catch (const std::filesystem::filesystem_error& e) {
        return {QStringLiteral("FileSystemException: ") + QString::fromUtf8(e.what()), false};
    } catch (const bridge::FfiError& e) {
        return formOf(e);
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), false};
    } catch (...) {
        return {QStringLiteral("unknown error"), false};
    }
}

// Works in stages: a service code, then the rule table, then the fallback. The context option is
// used only in the fallback for exceptions, so a sentence from a rule never mentions it.
QString explain(const ErrorForm& form, const FriendlyErrorOptions& options) {
    const AppLocalizations* l10n =
        options.ctx != nullptr ? AppLocalizations::maybeOf(options.ctx) : nullptr;
    const Voice voice = voiceOf(l10n);

    // For "tq:captcha_failed" the code looked up is "captcha_failed", the part after the
    // three-character prefix. An unknown code gives no value and the text goes on to the rules
    // like any other.
    if (form.isText && form.message.startsWith(QLatin1String("tq:"))) {
        if (auto s = friendly_error_detail::fromServiceCode(l10n, form.message.mid(3)))
            return *s;
    }
    for (const Rule& rule : rules()) {
        if (!rule.matches(form))
            continue;
        // A builder takes precedence over fixed sentences, and the walk ends here even if later
        // rules would match as well.
        return rule.build ? rule.build(form, voice) : rule.sentences.in(voice);
    }
    const QString& message = form.message;
    // A text that no rule knows is taken to be a finished message: it is neither shortened nor
    // given the context.
    if (form.isText)
        return message;

    QString result = message;
    const QString timeout = QStringLiteral("TimeoutException: ");
    // Has to run before the next step. "TimeoutException: " ends in "Exception: ", so removing
    // that part first would leave "Timeout" stuck to the message and this search would find
    // nothing.
    if (const qsizetype at = result.indexOf(timeout); at >= 0) {
        result.replace(
            at, timeout.size(),
            say(voice, QStringLiteral("Operation timed out: "), QStringLiteral("操作超时:")));
    }
    const QString exception = QStringLiteral("Exception: ");
    if (const qsizetype at = result.indexOf(exception); at >= 0)
        result.remove(at, exception.size());
    // Cut before the context is added, so the context does not count towards the limit: a message
    // of 130 characters becomes 100 and an ellipsis, then gets its introduction.
    if (result.size() > 100)
        result = result.left(100) + QStringLiteral("…");
    if (options.context) {
        return say(voice, *options.context + QStringLiteral(" failed: ") + result,
                   *options.context + QStringLiteral(" 失败:") + result);
    }
    return result;
}

}  // namespace

// Gives the raw message without rules, translation or shortening; a null pointer gives an empty
// string.
QString friendlyErrorText(const std::exception_ptr& error) {
    return formOf(error).message;
}

// For a core error the kind alone decides, even if its message mentions the name. Other errors
// count as a conflict when their message contains the kind's name, which covers a core error
// passed on as text.
bool isVersionConflict(const std::exception_ptr& error) {
    const ErrorForm form = formOf(error);
    if (form.kind)
        return *form.kind == Kind::versionConflict;
    return form.message.contains(
        QString::fromLatin1(bridge::FfiError::variantName(Kind::versionConflict)));
}

QString friendlyError(const std::exception_ptr& error, const FriendlyErrorOptions& options) {
    return explain(formOf(error), options);
}

// Takes the same decisions as the catch clauses of formOf, by dynamic_cast: the two types with
// special treatment are tried first, and the rest keep only their message. The kind survives only
// if the object is passed by reference and not sliced to std::exception.
QString friendlyError(const std::exception& error, const FriendlyErrorOptions& options) {
    if (const auto* core = dynamic_cast<const bridge::FfiError*>(&error))
        return explain(formOf(*core), options);
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return explain({QStringLiteral("FileSystemException: ") + QString::fromUtf8(fs->what())},
                       options);
    }
    return explain({QString::fromUtf8(error.what())}, options);
}

QString friendlyError(const QString& textError, const FriendlyErrorOptions& options) {
    return explain({textError, true}, options);
}

namespace friendly_error_detail {

// Returns no value for a code it does not know, which lets explain carry on with the rules instead
// of showing an empty sentence.
std::optional<QString> fromServiceCode(const AppLocalizations* l10n, const QString& code) {
    if (code == QLatin1String("captcha_failed")) {
        return say(voiceOf(l10n), QStringLiteral("Verification didn't pass. Please try again."),
                   QStringLiteral("人机验证未通过,请重新验证"));
    }
    return std::nullopt;
}

// Reduces a network error to its core for use inside a sentence. The order counts: the URL is
// removed before the prefixes because both patterns are anchored at the start, and a prefix behind
// a URL would not be seen.
QString trimReason(const QString& reason) {
    static const QRegularExpression osError(QStringLiteral(R"(\s*\(os error \d+\))"));
    static const QRegularExpression leadingUrl(QStringLiteral(R"(^https?://\S+:\s*)"));
    static const QRegularExpression prefix(
        QStringLiteral(
            R"(^(Connection Failed|Connect error|Network Error|io error|Dns Failed):\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString r = reason.trimmed();
    // The text is already trimmed, so a line break cannot be at position 0; -1 means there is a
    // single line.
    if (const qsizetype nl = r.indexOf(QLatin1Char('\n')); nl > 0)
        r = r.left(nl);
    r.remove(osError);
    r.remove(leadingUrl);
    // Prefixes can be nested, so they are peeled off until none is left: "Network Error:
    // Connection Failed: refused" loses one per pass and ends as "refused". A match includes at
    // least the word and its colon, so the text shrinks each time and the loop ends.
    for (QRegularExpressionMatch m = prefix.match(r); m.hasMatch(); m = prefix.match(r)) {
        r.remove(0, m.capturedLength());
    }
    r = r.trimmed();
    // A longer reason keeps 80 characters plus the ellipsis, which stops one error from swamping
    // the sentence around it.
    if (r.size() > 80)
        r = r.left(80) + QStringLiteral("…");
    return r;
}

// One Chinese, Japanese or Korean character is enough to count as prose. English text does not
// qualify, so invalidInput puts its introduction before an English detail.
bool isUserFacingProse(const QString& text) {
    static const QRegularExpression cjk(
        QStringLiteral("[\\x{4e00}-\\x{9fff}\\x{3040}-\\x{30ff}\\x{ac00}-\\x{d7af}]"));
    return cjk.match(text).hasMatch();
}

}  // namespace friendly_error_detail

}  // namespace tessaro::ui
