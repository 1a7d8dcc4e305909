/*
 * Builds one self-contained HTML page as a string, in Chinese or English, for printing or saving.
 * The builder works only from its arguments and appends the page from top to bottom: head, account
 * line, highlighted cards for the recovery key and the master password, then the backup password,
 * the data location and the recovery steps. The coroutine gathers those arguments for the current
 * account from the providers, waits for the fingerprint and hands them on. The order of the cards
 * matters, because a recovery step refers to the key "above".
 */
#include "vault_ui/utils/emergency_kit.h"

#include <stdexcept>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// Embedded in the page's head, so the saved file needs no stylesheet beside it. The blank class
// draws an empty 28px line to write on, and the print rule cuts the vertical margin from 40px to
// 12px.
const char* const kStyle =
    // Before the generic face, the app's own text faces (Inter, Noto Sans CJK), which this
    // system has where the other systems' faces are missing.
    "body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, \"PingFang "
    "SC\", \"Microsoft YaHei\", Inter, \"Noto Sans CJK SC\", sans-serif; max-width: 640px; "
    "margin: 40px auto; padding: 0 24px; color: #1a2233; }\n"
    "h1 { font-size: 26px; margin-bottom: 4px; }\n"
    ".sub { color: #667; margin-bottom: 28px; }\n"
    ".card { border: 1.5px solid #ccd3e0; border-radius: 12px; padding: 18px 20px; "
    "margin-bottom: 16px; }\n"
    ".card h2 { font-size: 15px; margin: 0 0 10px; color: #345; }\n"
    ".blank { border-bottom: 1.5px solid #99a5bb; height: 28px; margin: 8px 0 4px; }\n"
    ".hint { font-size: 12.5px; color: #778; line-height: 1.6; }\n"
    ".warn { background: #fff7ed; border-color: #f5c98a; }\n"
    ".meta { display: flex; gap: 24px; font-size: 13px; color: #556; margin-bottom: 20px; }\n"
    "ol { padding-left: 20px; line-height: 1.8; font-size: 13.5px; }\n"
    "@media print { body { margin: 12px auto; } }\n";

}  // namespace

QString buildEmergencyKitHtml(const QString& productName, const QString& fingerprint,
                              const QDate& date, const AppLocalizations& l10n,
                              const QString& recoveryKey) {
    // Trimming serves only the test: a key of nothing but spaces is refused too, while an accepted
    // key is printed as passed, spaces included.
    if (recoveryKey.trimmed().isEmpty()) {
        throw std::invalid_argument("the emergency kit needs the account's recovery key");
    }
    const bool zh = l10n.isChinese();
    // The literals hold UTF-8 Chinese, hence fromUtf8. Neither this nor the h2, hint and li
    // helpers escape their text, so a new string with markup characters, or a value from outside,
    // has to be escaped before it goes in.
    auto t = [zh](const char* english, const char* chinese) {
        return QString::fromUtf8(zh ? chinese : english);
    };
    // Escaped once here and reused in the title, a hint and a recovery step. Escaping it again at
    // those places would print the escape code of an ampersand instead of the ampersand.
    const QString p = productName.toHtmlEscaped();
    const QString title = p + t(" Emergency Kit", " 应急套件");
    // Year first and zero-padded in both languages: month 3 and day 7 give 03 and 07.
    const QString day = QStringLiteral("%1-%2-%3")
                            .arg(date.year())
                            .arg(date.month(), 2, 10, QLatin1Char('0'))
                            .arg(date.day(), 2, 10, QLatin1Char('0'));
    const QString blank = QStringLiteral("<div class=\"blank\"></div>\n");
    auto h2 = [](const QString& s) {
        return QStringLiteral("<h2>") + s + QStringLiteral("</h2>\n");
    };
    auto hint = [](const QString& s) {
        return QStringLiteral("<div class=\"hint\">") + s + QStringLiteral("</div>\n");
    };
    auto li = [](const QString& s) {
        return QStringLiteral("<li>") + s + QStringLiteral("</li>\n");
    };

    QString html;
    // The charset line makes a browser read the Chinese text as UTF-8, so the returned string has
    // to be saved in that encoding.
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + (zh ? "zh" : "en") +
            QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n<title>") + title +
            QStringLiteral("</title>\n<style>\n") + QString::fromUtf8(kStyle) +
            QStringLiteral("</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    html +=
        QStringLiteral("<div class=\"sub\">") +
        t("Print this or keep it somewhere safe (a safe, an encrypted USB drive). If you "
          "forget your master password, this sheet decides whether you can get your data "
          "back.",
          "打印或保存到安全的地方(保险柜 / 加密 U 盘)。忘记主密码时,这张纸决定你能不能找回数据。") +
        QStringLiteral("</div>\n");
    html += QStringLiteral("<div class=\"meta\"><span>") + t("Generated: ", "生成日期:") + day +
            QStringLiteral("</span><span>") + t("Account fingerprint: ", "账户指纹:") +
            fingerprint.toHtmlEscaped() + QStringLiteral("</span></div>\n");

    html += QStringLiteral("<div class=\"card warn\">\n");
    html +=
        h2(t("Recovery key — enter this whole string on the unlock screen to reset a "
             "forgotten master password",
             "恢复密钥(忘记主密码时,在解锁页输入这一整串即可重设主密码)"));
    // The gaps between the characters come from letter-spacing alone. No separators are added to
    // the key, so what the user reads or copies is the string to enter.
    html += QStringLiteral(
                "<div style=\"font-size:20px;letter-spacing:2px;font-weight:600;margin:10px 0 "
                "6px;\">") +
            recoveryKey.toHtmlEscaped() + QStringLiteral("</div>\n");
    html += hint(t(
        "This key opens your vault. Keep it only on this sheet or printout — never "
        "photograph it or upload it to cloud storage.",
        "这串密钥等同一把能打开保险库的钥匙 —— 只保存在这份文件/打印件上,务必放安全的地方,不要拍照"
        "上传网盘。"));
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<div class=\"card warn\">\n");
    html += h2(t("Master password — write it by hand; don't type it into a file",
                 "主密码(请手写,不要打字存在电脑里)"));
    // The master password is not among the arguments, so the sheet can only offer a line for it.
    html += blank;
    html += hint(p + t(" never uploads your master password and keeps no copy of it.",
                       " 从不上传你的主密码,也没有任何副本。"));
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<div class=\"card\">\n");
    html +=
        h2(t("Recovery backup password — the separate password you set in Settings → Import "
             "/ Export",
             "恢复备份密码(在 App「设置 → 导入 / 导出」创建恢复备份时另设的密码)"));
    html += blank;
    html +=
        hint(t("The recovery backup (.tqvault) is your last resort beyond the recovery key — "
               "you only truly lose data if both are gone. Note where you stored the file "
               "below.",
               "恢复备份(.tqvault 文件)是恢复密钥之外的最后一道保险 —— "
               "两样都丢才会真正丢数据。创建后把备份"
               "文件的存放位置也记在下面。"));
    // The first line of this card takes the backup password, this second one the place where the
    // backup file is kept.
    html += blank;
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<div class=\"card\">\n");
    html += h2(t("Where your data lives", "数据在哪里"));
    html += QStringLiteral("<ol>\n");
    html +=
        // The data folder of this system (the vault core keeps it there), not another
        // system's: the sheet is read when this computer is all the user has.
        li(t("On this device: ~/.local/share/tessaro/ (or $XDG_DATA_HOME/tessaro/ when that "
             "is set).",
             "本机:~/.local/share/tessaro/(设置了 $XDG_DATA_HOME 时在 "
             "$XDG_DATA_HOME/tessaro/)。"));
    html +=
        li(t("If cloud sync is set up (iCloud / WebDAV / Dropbox), an encrypted copy also "
             "lives there — note the sync location below.",
             "已配置云端同步(iCloud / WebDAV / Dropbox)时,远端也有一份加密副本 —— "
             "把同步地址记在下面。"));
    html += QStringLiteral("</ol>\n");
    // This line is for the sync location that the second list item asks the user to note.
    html += blank;
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<div class=\"card\">\n");
    html += h2(t("How to recover", "如何恢复"));
    html += QStringLiteral("<ol>\n");
    // The product name stands in the middle of this sentence, so it is joined from pieces for each
    // language; the helper t only picks between two fixed literals.
    html += li(zh ? QStringLiteral("记得主密码:任意设备安装 ") + p +
                        QStringLiteral(
                            " → 输入主密码解锁;新设备可在欢迎页选「我在别的设备上用过泰萨罗」。")
                  : QStringLiteral("You remember the master password: install ") + p +
                        QStringLiteral(" on any device and unlock; on a new device pick “I've "
                                       "used Tessaro on another device” on the welcome screen."));
    html += li(t(
        "You forgot it: on the unlock screen tap “Forgot master password?”, enter the "
        "recovery key above, then set a new one — your data is untouched.",
        "忘记主密码:解锁页点「忘记主密码?」→ 输入上面的恢复密钥 → 设一个新主密码,数据原样保留。"));
    html +=
        li(t("The recovery key is gone too: last resort is Settings → Import / Export → "
             "Restore from encrypted backup, opening the .tqvault file with your backup "
             "password.",
             "恢复密钥也丢了:最后一条路是「设置 → 导入 / 导出 → "
             "从加密备份恢复」,用恢复备份密码打开 .tqvault "
             "文件。"));
    html += QStringLiteral("</ol>\n</div>\n");
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

// The key is taken by value because the coroutine goes on using it after the wait, when a caller's
// string may be gone. An empty key is refused only in the builder, so that exception comes after
// the fingerprint query and reaches whoever awaits the task.
QCoro::Task<QString> buildKitForCurrentAccount(state::ProviderContainer& ref, QString recoveryKey) {
    const AppLocalizations& l10n = appLocalizationsFor(ref.read(localeProvider));
    // Converted to local time before the date is taken, so the sheet shows the user's own day:
    // 23:30 UTC is already the next day at UTC+8.
    const QDate today = ref.read(clockProvider)->now().toLocalTime().date();
    auto info = ref.read(vaultInfoServiceProvider);
    const std::optional<QString> fingerprint = co_await info->accountFingerprint();
    const QString product = l10n.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗"));
    co_return buildEmergencyKitHtml(product, fingerprint.value_or(QStringLiteral("—")), today, l10n,
                                    recoveryKey);
}

QString emergencyKitFileName(const AppLocalizations& l10n) {
    return l10n.pick(QStringLiteral("Tessaro-Emergency-Kit.html"),
                     QStringLiteral("泰萨罗应急套件.html"));
}

}  // namespace tessaro::ui
