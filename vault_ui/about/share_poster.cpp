/*
 * Draws recommendation posters and runs the dialog that previews, saves and copies them. A poster
 * is a style, with its palette and a few wordings, drawn by paintPoster() on a 375 × 667 canvas;
 * renderPoster() scales that drawing for the preview or the exported PNG. SharePosterDialog holds
 * the chosen style and a wording for each style, while PosterPager shows the pages and reports
 * where a drag or the wheel ended. Both rely on the order of posterStyles(). Saving and copying go
 * through run(), which lets one such job run at a time.
 */
#include "vault_ui/about/share_poster.h"

#include <QBuffer>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "app_core/platform/host_channel.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/platform_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/product_contact.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/wrap_layout.h"

namespace tessaro::ui {

namespace {

// One line of the list under a poster's body, in both languages. The pointers refer to string
// literals, so nothing here owns or frees text.
struct CopyPoint {
    VeltoIcons icon;
    const char* en;
    const char* zh;
};

// One wording of a style. Both languages sit in the same row, so a row index means the same
// message in English and Chinese. A "\n" in a headline is a forced line break, and paintPoster()
// draws the part after the last one in the accent colour.
struct CopyRow {
    const char* headlineEn;
    const char* headlineZh;
    const char* bodyEn;
    const char* bodyZh;
    QList<CopyPoint> points;
};

// The texts of each style, English then Chinese, in their fixed order.
const QList<CopyRow>& copyRows(PosterStyle style) {
    // Each case builds its table on first use and keeps it for the life of the program, so the
    // returned reference stays valid. A style needs at least one row: variantOf() draws an index
    // from 0 to count − 1, and its callers take that index modulo the count. The tables here have
    // three rows of three points each.
    switch (style) {
        case PosterStyle::navy: {
            static const QList<CopyRow> rows = {
                {"Passwords in notes,\nspreadsheets and chats\nend badly",
                 "密码记在备忘录、\nExcel 和聊天记录里\n早晚要出事",
                 "Worse: dozens of accounts share one password — crack one site and the rest fall "
                 "with it.",
                 "更险的是几十个账号共用一个密码 —— 一个网站被撞开,其余全跟着遭殃。",
                 {{VeltoIcons::folder, "Sites, cards, Wi-Fi, IDs — 19 kinds, one place",
                   "网站、银行卡、Wi-Fi、证件,19 类一处放"},
                  {VeltoIcons::shieldAlert, "Reused and weak passwords on one screen",
                   "重复的、太弱的密码,一屏列清"},
                  {VeltoIcons::browser, "Filled in for you when you need them",
                   "要用时自动填好,不用再记"}}},
                {"One password everywhere?\nOne leak opens them all",
                 "一个密码用遍所有网站\n一家泄露,全部遭殃",
                 "Attackers try leaked logins on every other site — it's called credential "
                 "stuffing.",
                 "黑客拿着泄露的账号密码挨个网站去试,这叫撞库。",
                 {{VeltoIcons::password, "A random, strong password for every site",
                   "每个网站一个随机强密码,不用记"},
                  {VeltoIcons::weakKey, "Reused and weak passwords on one screen",
                   "重复的、太弱的密码一屏列出"},
                  {VeltoIcons::browser, "Filled in for you when you need them", "要用时自动填好"}}},
                {"\"Forgot password\"\nshouldn't be weekly",
                 "「忘记密码」\n不该是每周的日常",
                 "Reset, wait for the code, pick a new one, forget again… Keep it in one place "
                 "instead.",
                 "点找回、收验证码、设新密码、下次又忘……记在一个地方,一次就够。",
                 {{VeltoIcons::folder, "Sites, cards, IDs, Wi-Fi — 19 kinds, one place",
                   "网站、银行卡、证件、Wi-Fi,19 类一处放"},
                  {VeltoIcons::search, "Search, find, copy in a tap", "搜一下就找到,一点就复制"},
                  {VeltoIcons::browser, "Filled in for you when you need them", "要用时自动填好"}}},
            };
            return rows;
        }
        case PosterStyle::blue: {
            static const QList<CopyRow> rows = {
                {"Built-in Passwords\nonly covers website logins",
                 "系统自带的「密码」\n只管得住网站账号",
                 "Bank cards, IDs, Wi-Fi, server credentials, licence keys — they need a home too.",
                 "银行卡、证件、Wi-Fi、服务器口令、软件序列号 —— 这些也得有地方放。",
                 {{VeltoIcons::folder, "Set a reminder; get nudged before IDs expire",
                   "证件、银行卡设个提醒,快到期叫你"},
                  {VeltoIcons::device, "One vault on iPhone, Mac and Android",
                   "iPhone、Mac、安卓同一份库,不挑牌子"},
                  {VeltoIcons::sync, "Move over from Apple Passwords in minutes",
                   "从苹果「密码」搬过来,几分钟搞定"}}},
                {"Someone at home on Android?\nApple Passwords can't follow",
                 "家里有人用安卓\n苹果「密码」就管不到他",
                 "Apple Passwords has no Android app. Tessaro is one vault on iPhone, Android and "
                 "Mac.",
                 "苹果「密码」没有安卓版。泰萨罗在 iPhone、安卓、Mac 上是同一份库。",
                 {{VeltoIcons::importIcon, "Move over from Apple Passwords in minutes",
                   "从苹果「密码」导出,几分钟搬完"},
                  {VeltoIcons::sync, "iPhone, Mac and Android stay in sync",
                   "iPhone、Mac、安卓互相同步"},
                  {VeltoIcons::wifi, "Wi-Fi, IDs and cards have a home too",
                   "Wi-Fi、证件、银行卡也有地方放"}}},
                {"Server logins, SSH keys\ndon't fit built-in Passwords",
                 "服务器口令、SSH 密钥\n系统「密码」放不下",
                 "Everything beyond website logins deserves encryption too — not a notes app.",
                 "网站账号以外的东西,也该加密收好,而不是躺在备忘录里。",
                 {{VeltoIcons::server, "Dedicated types for servers, databases, SSH keys",
                   "服务器、数据库、SSH 密钥都有专门格式"},
                  {VeltoIcons::license, "Licence keys, routers, door codes too",
                   "软件序列号、路由器、门禁密码一并存"},
                  {VeltoIcons::edit, "Need another field? Add your own", "字段不够用,可以自己加"}}},
            };
            return rows;
        }
        case PosterStyle::light: {
            static const QList<CopyRow> rows = {
                {"Your master password\nis the only key",
                 "只有你的主密码\n能打开你的密码库",
                 "Your vault isn't on our servers — even if we wanted to open it for you, we "
                 "couldn't.",
                 "我们的服务器上没有你的密码库 —— 就算想帮你打开,也打不开。",
                 {{VeltoIcons::lock, "No back door, no support agent who can open it",
                   "没有后门,也没有客服能代开"},
                  {VeltoIcons::eye, "The encryption core is public for anyone to audit",
                   "加密核心公开可查,谁都能审"},
                  {VeltoIcons::check, "Forgot it? Use the recovery key you printed at setup",
                   "忘了主密码,还有建库时打印的恢复密钥"}}},
                {"Encryption and decryption\nhappen on your device",
                 "加密和解密\n都在你自己的设备上完成",
                 "Only the encrypted vault is synced — to iCloud, Dropbox or WebDAV, whichever you "
                 "choose.",
                 "同步出去的只有加密后的密码库,存在你自己选的 iCloud、Dropbox 或 WebDAV。",
                 {{VeltoIcons::device, "Your master password is never stored or sent",
                   "主密码不保存、不上传"},
                  {VeltoIcons::cloud, "Sync goes to storage you pick", "同步走你自己指定的存储"},
                  {VeltoIcons::shield, "Open-source crypto core, byte-for-byte this build",
                   "加密核心开源,和你装的这版逐字节一致"}}},
                {"Edited or deleted\nby mistake? Get it back",
                 "改错了、删错了\n都能找回来",
                 "Each item keeps its last 10 versions — restore just one field. Deleted items go "
                 "to the trash first.",
                 "每条记录留着最近 10 个历史版本,可以只恢复其中一个字段;删掉的先进回收站。",
                 {{VeltoIcons::history, "Restore a single field, with undo",
                   "历史版本按字段恢复,还能撤销"},
                  {VeltoIcons::trash, "Bring items back from the trash", "回收站里随时还原"},
                  {VeltoIcons::lock, "A printed recovery key if you forget the password",
                   "恢复密钥打印出来,忘了主密码也不丢数据"}}},
            };
            return rows;
        }
        case PosterStyle::warm: {
            static const QList<CopyRow> rows = {
                {"Parents' passwords\ndon't belong on paper",
                 "爸妈的银行密码\n别再写在小本子上",
                 "A password book for family: look things up, set reminders for IDs that expire.",
                 "帮家人建一份密码本:忘了就查,证件设个提醒,换手机也不丢。",
                 {{VeltoIcons::bank, "Bank, IDs, Wi-Fi, router — one place",
                   "银行、证件、Wi-Fi、路由器,一处存放"},
                  {VeltoIcons::fingerprint, "Unlock with fingerprint or face",
                   "指纹 / 面容解锁,不用再记一堆密码"},
                  {VeltoIcons::device, "We keep no copy; only you can open it",
                   "我们的服务器上没有一份,只有你打得开"}}},
                {"ID cards and passports\nremind you before they expire",
                 "身份证、医保卡、护照\n过期前提醒你",
                 "Keep the family's ID numbers and expiry dates handy, with a nudge before "
                 "renewal.",
                 "家里人的证件号和有效期都记下来,办事时一查就有,快到期了提醒你去换。",
                 {{VeltoIcons::identity, "Reminders before IDs and cards expire",
                   "证件、银行卡到期前提醒"},
                  {VeltoIcons::attach, "Keep photos of documents as attachments",
                   "证件照片可以作为附件存着"},
                  {VeltoIcons::faceId, "Open with Face ID or fingerprint",
                   "面容 / 指纹一下就打开"}}},
                {"Stop flipping the router\nfor the Wi-Fi password",
                 "家里的 Wi-Fi 密码\n别再翻路由器背面了",
                 "Wi-Fi, router admin, broadband account, smart lock — all the home passwords in "
                 "one place.",
                 "Wi-Fi、路由器后台、宽带账号、智能门锁,家里这些密码放在一处。",
                 {{VeltoIcons::wifi, "Guests over? Copy the Wi-Fi password in a tap",
                   "来客人了,Wi-Fi 密码一点就复制"},
                  {VeltoIcons::home, "Router, broadband and lock codes together",
                   "路由器、宽带、门锁口令一处放"},
                  {VeltoIcons::device, "Moves with you to a new phone", "换手机后原样同步过去"}}},
            };
            return rows;
        }
        case PosterStyle::dev: {
            static const QList<CopyRow> rows = {
                {"Let AI write the code\nwithout pasting keys",
                 "让 AI 帮你写代码\n密钥不用再复制粘贴",
                 "Connect in one click on Mac. AI touches only what you open, and every read is "
                 "logged.",
                 "在 Mac 上点一下接上,AI 只能碰你开放的那几条,每次读取都有记录、随时收回。",
                 {{VeltoIcons::sshKey, "API keys stop piling up in .env files and chats",
                   "API Key 不再散落在 .env 和聊天记录里"},
                  {VeltoIcons::folder, "Per project: dev / staging / prod kept apart",
                   "按项目分开:开发 / 测试 / 生产各一套"},
                  {VeltoIcons::eye, "Commands get the variables; values stay out of chat",
                   "跑命令时自动带上变量,值不进对话"}}},
                {"SSH keys and server logins\ndon't belong on your desktop",
                 "SSH 密钥和服务器口令\n别再放在桌面上",
                 "Dedicated types for servers, databases and SSH keys, organised by project and "
                 "environment.",
                 "服务器、数据库、SSH 密钥都有专门格式,按项目、按环境归好。",
                 {{VeltoIcons::folder, "Dev / staging / prod: one set per project",
                   "开发 / 测试 / 生产,一个项目一套变量"},
                  {VeltoIcons::text, "Inject variables into a process in one command",
                   "一行命令把变量注入进程"},
                  {VeltoIcons::browser, "Browser extension fills admin logins",
                   "浏览器扩展一键填后台登录"}}},
                {".env files\ndon't belong in git history",
                 ".env 文件\n不该出现在 git 历史里",
                 "Keep variables in Tessaro and inject them at run time — no plaintext copy in the "
                 "repo.",
                 "变量存在泰萨罗里,运行时注入进程,仓库里不用再放一份明文。",
                 {{VeltoIcons::text, "tessaro run brings every variable along",
                   "tessaro run 一行带上全部变量"},
                  {VeltoIcons::sync, "No more mixing up environments", "环境切换不再串台"},
                  {VeltoIcons::history, "Every AI read is logged", "AI 每次读取都留记录"}}},
            };
            return rows;
        }
        case PosterStyle::vibe: {
            static const QList<CopyRow> rows = {
                {"Vibe coding means\nmanaging project secrets",
                 "Vibe Coding 时代\n项目密钥管理是刚需",
                 "Keep API keys, database URLs and env vars in Tessaro. AI writes the code but "
                 "reads only what you allow.",
                 "API Key、数据库连接串、各环境变量交给泰萨罗。AI "
                 "帮你写代码,但只读你放行的那几条。",
                 {{VeltoIcons::eye, "Allow item by item; the rest stays invisible",
                   "逐条放行,没放行的 AI 搜不到"},
                  {VeltoIcons::history, "Every read is logged and revocable",
                   "每次读取都有记录,随时收回"},
                  {VeltoIcons::device, "Computer locked? Approve or deny on your iPhone",
                   "电脑锁着时,在 iPhone 上一键允许或拒绝"}}},
                {"Let your AI assistant\nfetch the keys itself",
                 "让 AI 编程助手\n自己去取密钥",
                 "No more pasting keys into chat. AI uses the items you open through Tessaro, and "
                 "every read is logged.",
                 "不用再把 Key 粘进对话框。AI 通过泰萨罗取用你开放的条目,用完留痕。",
                 {{VeltoIcons::ai, "Connect popular AI coding tools in one click",
                   "一键接入常用 AI 编程工具"},
                  {VeltoIcons::folder, "Open only what this project needs",
                   "只开放这个项目需要的几条"},
                  {VeltoIcons::lock, "Changed your mind? Revoke everything at once",
                   "不放心?一键全部收回"}}},
                {"AI code can be rewritten.\nLeaked keys can't",
                 "AI 写的代码可以重来\n泄露的 Key 收不回来",
                 "Once a key lands in a chat or a commit, the only fix is to revoke it. Keep it "
                 "from spreading.",
                 "密钥一旦贴进聊天记录或提交进仓库,就只能作废重发。从一开始就别让它散出去。",
                 {{VeltoIcons::password, "Keys live in Tessaro, injected at run time",
                   "Key 存在泰萨罗,运行时才注入"},
                  {VeltoIcons::folder, "Organised by project and environment",
                   "按项目、按环境分开管"},
                  {VeltoIcons::eye, "See exactly which items the AI read",
                   "AI 读过哪一条,一目了然"}}},
            };
            return rows;
        }
        case PosterStyle::devices: {
            static const QList<CopyRow> rows = {
                {"iPhone, Android, Mac —\none vault on all of them",
                 "iPhone、安卓、Mac\n一份密码库都能用",
                 "Mixed Android and Apple household? Everyone can manage passwords the same way.",
                 "家里有人用安卓、有人用苹果,也能用同一套方法管密码。",
                 {{VeltoIcons::cloud, "Sync via iCloud, Dropbox or WebDAV",
                   "iCloud、Dropbox、WebDAV 任选同步"},
                  {VeltoIcons::wifi, "No cloud? Pair two devices on the same Wi-Fi",
                   "没有网盘?同一 Wi-Fi 下两台直接配对"},
                  {VeltoIcons::device, "New phone? Install and it syncs back",
                   "换手机,装上就同步回来"}}},
                {"New phone?\nNot a single password lost",
                 "换新手机\n密码一个都不丢",
                 "Install Tessaro, enter your master password, and your vault comes back from your "
                 "sync storage.",
                 "装上泰萨罗、输入主密码,密码库从你的同步存储里原样回来。",
                 {{VeltoIcons::sync, "Sync through cloud storage or your local network",
                   "网盘或局域网,两种方式同步"},
                  {VeltoIcons::lock, "A recovery key if you forget the password",
                   "恢复密钥兜底,忘了主密码也能重设"},
                  {VeltoIcons::twofa, "Passkeys and 2FA codes come along too",
                   "通行密钥、验证码一起跟过来"}}},
                {"Switching from another\npassword manager? Minutes",
                 "从别的密码管理器\n几分钟搬过来",
                 "Import from Apple Passwords, 1Password, Bitwarden, LastPass or KeePass.",
                 "支持苹果「密码」、1Password、Bitwarden、LastPass、KeePass 导入。",
                 {{VeltoIcons::importIcon, "Logins, notes and 2FA codes come across",
                   "账号、备注、验证码一并带过来"},
                  {VeltoIcons::check, "See how many were imported or skipped",
                   "导入完告诉你成功几条、跳过几条"},
                  {VeltoIcons::exportIcon, "Export any time — no lock-in",
                   "导出也随时可以,不被锁住"}}},
            };
            return rows;
        }
        case PosterStyle::otp: {
            static const QList<CopyRow> rows = {
                {"Passwords, 2FA codes, passkeys\nall in one place",
                 "密码、验证码、通行密钥\n放在同一个地方",
                 "No more switching to a separate authenticator app for that 6-digit code.",
                 "两步验证的 6 位数,不用再切到单独的验证器 App。",
                 {{VeltoIcons::qr, "Scan a QR code to add 2FA", "扫码就能添加两步验证"},
                  {VeltoIcons::twofa, "The code lives with its login", "验证码和账号放在同一条里"},
                  {VeltoIcons::fingerprint, "Passkeys: sign in without typing a password",
                   "通行密钥:登录不用再输密码"}}},
                {"Changing phones is when\n2FA codes get lost",
                 "换手机时\n验证器里的码最容易丢",
                 "Codes sync encrypted with your vault, so you don't re-enrol every site.",
                 "验证码跟着密码库一起加密同步,换手机不用逐个网站重新绑定。",
                 {{VeltoIcons::sync, "2FA codes sync encrypted", "验证码加密同步"},
                  {VeltoIcons::copy, "Copy in a tap, with a visible countdown",
                   "一点就复制,倒计时看得见"},
                  {VeltoIcons::lock, "A recovery key as a safety net", "恢复密钥兜底"}}},
                {"Passkeys are much harder\nto phish than passwords",
                 "通行密钥\n比密码更难被骗走",
                 "A passkey is tied to its website, so a fake site can't use it. Works on iPhone "
                 "and Android.",
                 "通行密钥和网站绑定,钓鱼网站拿不到。泰萨罗在 iPhone 和安卓上都能用。",
                 {{VeltoIcons::check, "Save it to Tessaro when you sign up", "注册时保存到泰萨罗"},
                  {VeltoIcons::faceId, "Confirm with Face ID or fingerprint",
                   "登录时面容 / 指纹确认"},
                  {VeltoIcons::sync, "Synced and backed up with your passwords",
                   "和密码一起同步备份"}}},
            };
            return rows;
        }
    }
    // Reached just for a value outside the cases above. It is static because the function returns
    // a reference.
    static const QList<CopyRow> none;
    return none;
}

// Takes 0xAARRGGBB, alpha first. For example, 0x8C0A84FF has alpha 0x8C, which is 140 of 255 or
// about 55 %, so a value written without its alpha byte would be fully transparent.
QColor rgba(quint32 argb) {
    return QColor::fromRgba(argb);
}

QColor whiteAt(qreal alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// The canvas in logical units. The coordinates and font sizes in paintPoster() are in these units;
// renderPoster() scales the painter, so the layout does not depend on the output size.
constexpr qreal kPosterWidth = 375;
constexpr qreal kPosterHeight = 667;

// Sizes are set in pixels, not points, so the screen's DPI does not change the layout, and they
// are rounded to whole units. Hinting is turned off because hinted glyphs fit themselves to a
// pixel grid, which would make line widths differ between the small preview and the large export.
QFont posterFont(qreal size, int weight, std::optional<qreal> letterSpacing = std::nullopt) {
    QFont f;
    f.setFamilies(veltoSansFamilies());
    f.setPixelSize(int(std::round(size)));
    f.setWeight(veltoFontWeight(weight));
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A paragraph wrapped at `width` with its lines `lineHeight` x size apart, at most `maxLines`.
struct Paragraph {
    QList<std::unique_ptr<QTextLayout>> layouts;
    qreal height = 0;
    qreal lineStep = 0;
};

// Lays out one paragraph and returns its height as the number of lines times lineStep, whatever
// the font's own line height is. The line positions start at top, so several paragraphs can be
// stacked and later drawn from one common origin.
qreal layoutParagraph(QTextLayout& layout, qreal width, qreal lineStep, int maxLines, qreal top) {
    layout.beginLayout();
    qreal y = top;
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines == maxLines - 1 && maxLines > 0) {
            // The last allowed line takes the rest.
            line.setLineWidth(width);
        }
        const qreal ascentPad = (lineStep - line.height()) / 2;
        line.setPosition(QPointF(0, y + ascentPad));
        y += lineStep;
        // The count is at least 1 when compared, so maxLines 0 means no limit. With maxLines 2 the
        // loop ends after the second line and the height is two steps.
        if (++lines == maxLines)
            break;
    }
    layout.endLayout();
    return y - top;
}

// Draws `text` (lines split at "\n") in `font`, wrapped at `width` from `top`; returns the height.
qreal drawText(QPainter* p, const QString& text, const QFont& font, const QColor& color,
               QPointF origin, qreal width, qreal lineHeight, Qt::Alignment align = Qt::AlignLeft,
               int maxLines = 0, bool measureOnly = false) {
    // Needs a font set in pixels, as posterFont() makes them: pixelSize() is −1 for a font set in
    // points. The headline's step is 27 × 1.3 = 35.1.
    const qreal step = font.pixelSize() * lineHeight;
    qreal y = 0;
    // Each part is a paragraph of its own, so maxLines limits each part and not the whole text.
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(part, font);
        QTextOption option;
        // A word longer than the width is broken inside rather than running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        // The running height is passed as the top, so the line positions already include the parts
        // above, and the drawing below adds the same origin for each line.
        y += layoutParagraph(layout, width, step, maxLines, y);
        // When only measuring, the painter is not touched, which is why paintPoster() may pass
        // nullptr for it.
        if (!measureOnly) {
            p->setPen(color);
            for (int i = 0; i < layout.lineCount(); ++i) {
                QTextLine line = layout.lineAt(i);
                // Centred by hand: the layout's own alignment counts trailing spaces.
                const qreal dx =
                    align & Qt::AlignHCenter ? (width - line.naturalTextWidth()) / 2 : 0;
                line.draw(p, origin + QPointF(dx, 0));
            }
        }
    }
    return y;
}

// zxing-cpp's writer takes error correction as 0..8: 3 and 4 are level M.
constexpr int kQrEccLevelM = 4;

// The QR code of `text`: error correction M, the smallest version, no quiet zone.
ZXing::BitMatrix qrMatrix(const QString& text) {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEccLevel(kQrEccLevelM);
    // No quiet zone is needed in the matrix because paintPoster() leaves 8 units of white card
    // around the code.
    writer.setMargin(0);
    // Size 0 × 0 gives one matrix cell per module, so drawQr() decides how large a module becomes
    // on the canvas.
    return writer.encode(text.toStdString(), 0, 0);
}

// Expects a square box, since the cell size comes from the width and is used for both directions.
// A code 29 modules wide in the poster's 74 units gets cells of about 2.55.
void drawQr(QPainter* p, const QRectF& box, const QString& text) {
    const ZXing::BitMatrix m = qrMatrix(text);
    const int n = m.width();
    // An empty matrix draws nothing; without this test the division below would be by zero.
    if (n <= 0)
        return;
    const qreal cell = box.width() / n;
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::black);
    // Dark modules are drawn one by one as vector squares, so the code stays sharp at any painter
    // scale. Each is 0.02 larger than its cell, which closes the hairlines that antialiasing would
    // leave between neighbours.
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < n; ++x)
            if (m.get(x, y))
                p->drawRect(
                    QRectF(box.left() + x * cell, box.top() + y * cell, cell + 0.02, cell + 0.02));
    p->restore();
}

// Fades from the colour at the centre to the same colour at alpha 0 on the rim, so the circle has
// no visible edge. It leaves its pen and brush set on the painter; paintPoster() wraps the calls
// in save and restore.
void softGlow(QPainter* p, QPointF centre, qreal diameter, QColor color) {
    QRadialGradient g(centre, diameter / 2);
    g.setColorAt(0, color);
    QColor clear = color;
    clear.setAlpha(0);
    g.setColorAt(1, clear);
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    p->drawEllipse(centre, diameter / 2, diameter / 2);
}

// A horizontal row drawn at its natural width and scaled down to fit `width`.
void drawScaledLine(QPainter* p, const QString& text, const QFont& font, const QColor& color,
                    QRectF box) {
    const QFontMetricsF fm(font);
    const qreal natural = fm.horizontalAdvance(text);
    // Text that fits keeps scale 1 and is not enlarged. An empty text also ends up here with scale
    // 1, so the division below is never by zero for a box with a width.
    const qreal scale = natural > box.width() ? box.width() / natural : 1.0;
    p->save();
    // The origin moves to the middle of the box first, so the scaling shrinks the text towards the
    // centre and not towards the left edge.
    p->translate(box.center().x(), box.top());
    p->scale(scale, scale);
    p->setFont(font);
    p->setPen(color);
    // The rectangle is in scaled units, so the height is divided by the scale to come out right on
    // the canvas. A text 400 wide in a box of 319 × 14 has scale 0.7975; the rectangle is 17.55
    // high, which is 14 again once drawn. One spare unit on each side allows for rounding.
    p->drawText(QRectF(-natural / 2 - 1, 0, natural + 2, box.height() / scale), Qt::AlignCenter,
                text);
    p->restore();
}

// Places the top row from the top and the scan block from the bottom, then fits the copy into the
// space between. Only the copy has a variable length, so only it is scaled; logo, badge and QR
// code keep their size on each poster. The painter must already be scaled so that 375 × 667 covers
// the target.
void paintPoster(QPainter* p, PosterStyle style, const PosterCopy& copy, bool chinese) {
    const PosterPalette& pal = posterPalette(style);
    const QRectF canvas(0, 0, kPosterWidth, kPosterHeight);
    QLinearGradient bg(canvas.topLeft(), canvas.bottomRight());
    // Spreads the colours evenly from the top left to the bottom right corner: three colours land
    // at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by zero.
    for (int i = 0; i < pal.gradient.size(); ++i)
        bg.setColorAt(pal.gradient.size() == 1 ? 0 : qreal(i) / (pal.gradient.size() - 1),
                      pal.gradient[i]);
    p->fillRect(canvas, bg);
    // A glow colour with alpha 0 switches the glow off, as in the light palette.
    if (pal.glow.alpha() > 0) {
        p->save();
        p->setClipRect(canvas);
        softGlow(p, QPointF(kPosterWidth + 120, -150), 420, pal.glow);
        QColor faint = pal.glow;
        faint.setAlphaF(faint.alphaF() * 0.3f);
        softGlow(p, QPointF(-170, kPosterHeight + 200), 380, faint);
        p->restore();
    }
    const qreal left = 28;
    const qreal width = kPosterWidth - 56;
    qreal y = 34;

    // Top row: logo, name, "From a friend".
    paintTessaroLogo(p, QRectF(left, y, 40, 40));
    const QFont name = posterFont(20, 700);
    p->setFont(name);
    p->setPen(pal.text);
    p->drawText(QRectF(left + 50, y, 160, 40), Qt::AlignVCenter | Qt::AlignLeft,
                chinese ? QStringLiteral("泰萨罗") : QStringLiteral("Tessaro"));
    const QFont badge = posterFont(12, 500);
    const QString badgeText =
        chinese ? QStringLiteral("好友推荐") : QStringLiteral("From a friend");
    // The text width plus 10 units on each side. The pill is then set against the right margin, so
    // a longer badge grows to the left.
    const qreal badgeWidth = QFontMetricsF(badge).horizontalAdvance(badgeText) + 20;
    const QRectF pill(left + width - badgeWidth, y + 8, badgeWidth, 24);
    p->setPen(Qt::NoPen);
    p->setBrush(pal.badgeFill);
    p->drawRoundedRect(pill, 12, 12);
    p->setFont(badge);
    p->setPen(pal.badgeText);
    p->drawText(pill, Qt::AlignCenter, badgeText);
    // The copy starts at 34 + 40 + 28 = 102.
    y += 40 + 28;

    // The scan block is laid out from the bottom up, so the copy block gets what is left.
    const qreal bottom = kPosterHeight - 26;
    const QFont hostFont = posterFont(11, 400);
    const QFont chipFont = posterFont(11, 500);
    const QFont scanFont = posterFont(16, 700);
    const QFont tagFont = posterFont(12, 400);
    const QString tagline = chinese ? QStringLiteral("只有你能打开 · 要用时自动填好")
                                    : QStringLiteral("Only you can open it · fills in for you");
    // Measured ahead of drawing because the scan block's height depends on how many lines the
    // tagline takes. The drawing call further down must use the same font, width and line height,
    // or the rows under it would shift.
    const qreal tagHeight =
        drawText(p, tagline, tagFont, pal.body, {}, width, 1.5, Qt::AlignHCenter, 0, true);
    const qreal cardSize = 74 + 16;
    // The terms follow the steps that s takes below: divider, gap, card, gap, title, gap, tagline,
    // gap, chip, gap and host line. With a tagline of one line (12 × 1.5 = 18) the sum is 220, so
    // the block starts at 641 − 220 = 421. A change to a step below must be made here too, or the
    // block will no longer end 26 units above the edge.
    const qreal scanHeight = 1 + 16 + cardSize + 12 + 16 * 1.25 + 5 + tagHeight + 10 + 22 + 12 + 14;
    const qreal scanTop = bottom - scanHeight;

    // The copy block: headline, body and the three points, scaled down to fit.
    const qreal room = scanTop - 14 - y;
    const QFont headlineFont = posterFont(27, 700, -0.5);
    const QFont bodyFont = posterFont(13, 400);
    const QFont pointFont = posterFont(13, 400);
    QStringList lines = copy.headline.split(QLatin1Char('\n'));
    // split() returns at least one element, so takeLast() has something to take even for an empty
    // headline. The last line gets the accent colour and the lines before it the normal text
    // colour; a headline of one line leaves first empty.
    const QString last = lines.takeLast();
    const QString first = lines.join(QLatin1Char('\n'));
    // One function both measures and draws, so the height used for the scale cannot differ from
    // what is painted. It works from its own origin (0, 0), and the caller moves and scales the
    // painter. The literal 319 is the width above, 375 − 56, and has to change together with it.
    const auto measureCopy = [&](QPainter* painter, bool measureOnly) {
        qreal h = 0;
        if (!first.isEmpty())
            h += drawText(painter, first, headlineFont, pal.text, QPointF(0, h), 319, 1.3,
                          Qt::AlignLeft, 0, measureOnly);
        h += drawText(painter, last, headlineFont, pal.accent, QPointF(0, h), 319, 1.3,
                      Qt::AlignLeft, 0, measureOnly);
        h += 12;
        h += drawText(painter, copy.body, bodyFont, pal.body, QPointF(0, h), 319, 1.6,
                      Qt::AlignLeft, 0, measureOnly);
        h += 22;
        for (int i = 0; i < copy.points.size(); ++i) {
            if (i > 0)
                h += 11;
            const PosterPoint& point = copy.points[i];
            // The text height is needed first, as it decides the row height. One line is 13 × 1.4
            // = 18.2, so the row takes the icon tile's 30; two lines are 36.4 and make the row
            // taller. Tile and text are then each centred in the row.
            const qreal textHeight = drawText(nullptr, point.text, pointFont, pal.text, {},
                                              319 - 42, 1.4, Qt::AlignLeft, 2, true);
            const qreal rowHeight = std::max<qreal>(30, textHeight);
            if (!measureOnly) {
                const QRectF tile(0, h + (rowHeight - 30) / 2, 30, 30);
                painter->setPen(Qt::NoPen);
                painter->setBrush(pal.iconFill);
                painter->drawRoundedRect(tile, 9, 9);
                paintVeltoIcon(painter, point.icon, tile.center(), 17, pal.accent);
                drawText(painter, point.text, pointFont, pal.text,
                         QPointF(42, h + (rowHeight - textHeight) / 2), 319 - 42, 1.4,
                         Qt::AlignLeft, 2, false);
            }
            h += rowHeight;
        }
        return h;
    };
    const qreal natural = measureCopy(p, true);
    // Shrinks the copy when it is too tall and never enlarges it. A natural height of 257.8 (two
    // headline lines, two body lines, three one-line points) fits into 305 and keeps scale 1; a
    // height of 340 would give about 0.9.
    const qreal scale = natural > room && natural > 0 ? room / natural : 1.0;
    p->save();
    // Translating before scaling keeps the top left corner of the copy at the margin. Both
    // directions shrink together, so a scaled copy also leaves free space on its right.
    p->translate(left, y);
    p->scale(scale, scale);
    measureCopy(p, false);
    p->restore();

    // The scan block.
    qreal s = scanTop;
    p->fillRect(QRectF(left, s, width, 1), pal.divider);
    s += 1 + 16;
    const QRectF card(kPosterWidth / 2 - cardSize / 2, s, cardSize, cardSize);
    p->save();
    p->setPen(Qt::NoPen);
    // Builds a soft shadow from six stacked shapes, each with a sixth of the shadow's alpha. The
    // largest reaches 9 units past the card and the smallest 1.5, so the layers add up near the
    // card and thin out away from it.
    for (int i = 6; i >= 1; --i) {
        QColor shade = pal.shadow;
        shade.setAlphaF(shade.alphaF() / 6);
        p->setBrush(shade);
        p->drawRoundedRect(card.translated(0, 6).adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5),
                           12 + i, 12 + i);
    }
    p->restore();
    p->setPen(QPen(rgba(0xFFE2E8F0), 1));
    p->setBrush(Qt::white);
    // Moved in by half the pen's width so that the whole one-unit border lies inside the card.
    p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The card is 74 + 16 = 90 wide; taking 8 off each side leaves the 74 units for the code and a
    // white margin that scanners need around it.
    drawQr(p, card.adjusted(8, 8, -8, -8), posterLink());
    s += cardSize + 12;
    p->setFont(scanFont);
    p->setPen(pal.text);
    p->drawText(QRectF(left, s, width, 20), Qt::AlignCenter,
                chinese ? QStringLiteral("扫码了解泰萨罗") : QStringLiteral("Scan to learn more"));
    s += 20 + 5;
    drawText(p, tagline, tagFont, pal.body, QPointF(left, s), width, 1.5, Qt::AlignHCenter);
    s += tagHeight + 10;
    const QString chip = chinese ? QStringLiteral("免注册") : QStringLiteral("No sign-up");
    const qreal chipWidth = QFontMetricsF(chipFont).horizontalAdvance(chip) + 18;
    const QRectF chipBox(kPosterWidth / 2 - chipWidth / 2, s, chipWidth, 22);
    p->setPen(Qt::NoPen);
    p->setBrush(pal.badgeFill);
    p->drawRoundedRect(chipBox, 11, 11);
    p->setFont(chipFont);
    p->setPen(pal.badgeText);
    p->drawText(chipBox, Qt::AlignCenter, chip);
    s += 22 + 12;
    // The base needs its scheme: without one QUrl reads the name as a path and host() is empty.
    const QString host = QUrl(productWebsiteBase()).host();
    // The one text in the block with a host of unknown length, so it is drawn with the function
    // that shrinks it to the available width rather than wrapping it and upsetting the heights
    // summed above.
    drawScaledLine(p,
                   host + QStringLiteral(" · ") +
                       (chinese ? QStringLiteral("加密核心开源可审计")
                                : QStringLiteral("Encryption core is open source and auditable")),
                   hostFont, pal.muted, QRectF(left, s, width, 14));
}

// ---- the dialog's pieces ----------------------------------------------------------------------

constexpr qreal kPreviewWidth = 236;
// Keeps the poster's 375 : 667 shape, which makes the preview about 419.8 high.
constexpr qreal kPreviewHeight = 236 * 667.0 / 375.0;

// The look of one style button: a coloured dot and a label in a pill. It handles no input; the
// VeltoTapTarget around it does that, and refresh() casts the target's child back to this type to
// mark the chosen one.
class Swatch final : public QWidget {
public:
    Swatch(QColor dot, QString label, QWidget* parent)
        : QWidget(parent), _dot(dot), _label(std::move(label)) {
        const QFontMetrics fm(VeltoText::rowSubtitle(velto(this)).font());
        // The 40 units beside the label cover the 30 before it and the space after it. A label 60
        // wide gives 100, while one of 30 is raised to the minimum of 82.
        setFixedSize(std::max(82, fm.horizontalAdvance(_label) + 40), 32);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = _chosen ? 2.0 : 1.0;
        p.setPen(QPen(_chosen ? c.accent : c.border, w));
        p.setBrush(_chosen ? c.selection : Qt::transparent);
        // Moved in by half the border's width, so neither the thin nor the thick border is cut off
        // at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(_dot);
        p.drawEllipse(QRectF(12, height() / 2.0 - 6, 12, 12));
        const VeltoTextStyle s =
            VeltoText::rowSubtitle(c).withColor(_chosen ? c.accent : c.textPrimary);
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(QRectF(30, 0, width() - 38, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    QColor _dot;
    QString _label;
    bool _chosen = false;
};

}  // namespace

// The preview: one page per style, 86 % of the box wide; the chosen poster at full size, the
// others at 90 %. A drag or the wheel moves between pages.
class PosterPager : public QWidget {
public:
    // The dialog is both parent and source of the chosen style, so _dialog is valid for as long as
    // the pager lives. The picture callback renders a poster on demand and is called from
    // painting. The size comes to 276 × 448, where the extra 28 units of height leave room for the
    // shadow.
    PosterPager(SharePosterDialog* dialog, std::function<QImage(PosterStyle)> picture)
        : QWidget(dialog), _dialog(dialog), _picture(std::move(picture)) {
        setObjectName(QStringLiteral("posterPreview"));
        setAccessibleName(QStringLiteral("poster"));
        setFixedSize(276, int(std::round(kPreviewHeight + 28)));
        _animation = new QVariantAnimation(this);
        // The animation only moves _offset; painting derives the page positions from it.
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _offset = v.toReal();
            update();
        });
    }
    // The distance between the centres of two pages: 276 × 0.86 = 237.36. The neighbours are drawn
    // smaller, so a narrow strip of them shows at the sides.
    qreal pageWidth() const { return width() * 0.86; }
    // Scrolls to a page from wherever the view is now, including the middle of a drag or an
    // earlier animation. It does not change the chosen style; callers do that themselves.
    void animateTo(int index, int ms) {
        // A running animation would keep writing _offset and overwrite the jump below.
        _animation->stop();
        const qreal target = index * pageWidth();
        // With motion turned off or no duration, the page is shown at once and no animation is
        // started.
        if (!VeltoMotion::enabled() || ms <= 0) {
            _offset = target;
            update();
            return;
        }
        _animation->setDuration(ms);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        _animation->setStartValue(_offset);
        _animation->setEndValue(target);
        _animation->start();
    }
    // Drops the cached picture of each style, although a shuffle changes just one. The others come
    // out the same when they are rendered again, because the dialog remembers the wording of each
    // style.
    void invalidate() {
        _cache.clear();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QList<PosterStyle>& styles = posterStyles();
        const int selected = int(styles.indexOf(_dialog->selectedStyle()));
        const qreal pw = pageWidth();
        for (int i = 0; i < styles.size(); ++i) {
            // The page whose index × page width equals _offset sits in the middle. At offset 0,
            // page 0 is centred at 138 and page 1 at 375.36.
            const qreal centreX = width() / 2.0 + i * pw - _offset;
            // Skips pages that cannot be seen. This also saves work, since image() renders a
            // poster the first time its page is painted: at offset 0 page 1 is drawn, while page 2
            // at 612.72 is past the limit of 513.36.
            if (centreX < -pw || centreX > width() + pw)
                continue;
            // The full size follows the dialog's chosen style and not the scroll position, so
            // during a drag the sizes stay as they are until the page settles.
            const qreal scale = i == selected ? 1.0 : 0.9;
            const QSizeF size(kPreviewWidth * scale, kPreviewHeight * scale);
            const QRectF box(centreX - size.width() / 2, height() / 2.0 - size.height() / 2,
                             size.width(), size.height());
            QColor shade = velto(this).textPrimary;
            // Four stacked layers, each with a quarter of 18 % alpha and reaching 3 to 12 units
            // past the poster, give a shadow that fades outwards.
            for (int k = 4; k >= 1; --k) {
                shade.setAlphaF(0.18f / 4);
                p.setPen(Qt::NoPen);
                p.setBrush(shade);
                p.drawRoundedRect(box.translated(0, 10).adjusted(-k * 3, -k * 3, k * 3, k * 3),
                                  14 + k * 3, 14 + k * 3);
            }
            QPainterPath clip;
            clip.addRoundedRect(box, 14, 14);
            p.save();
            p.setClipPath(clip);
            // The clip rounds the corners of the rectangular picture, and drawing into the box
            // scales it for the smaller neighbours.
            p.drawImage(box, image(styles[i]));
            p.restore();
        }
    }
    // Catches a page in motion: the animation stops where it is, and that offset becomes the start
    // of the drag.
    void mousePressEvent(QMouseEvent* e) override {
        _pressX = e->position().x();
        _pressOffset = _offset;
        _animation->stop();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) {
            // Computed from the press position and not from the previous move, so small rounding
            // steps cannot add up. Moving left raises the offset and brings later pages in. With
            // eight styles the upper limit is 7 × 237.36 = 1661.52, so a drag cannot go past the
            // last page.
            _offset = std::clamp(_pressOffset - (e->position().x() - _pressX), 0.0,
                                 (posterStyles().size() - 1) * pageWidth());
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { settle(); }
    void wheelEvent(QWheelEvent* e) override {
        // A horizontal scroll takes priority over a vertical one in the same event.
        const int delta = e->angleDelta().x() != 0 ? e->angleDelta().x() : e->angleDelta().y();
        if (delta == 0)
            return;
        const int current = int(std::round(_offset / pageWidth()));
        // One event moves one page, however large its delta is. A negative delta goes forward, and
        // the clamp holds the view at the first and last page.
        const int next =
            std::clamp(current + (delta < 0 ? 1 : -1), 0, int(posterStyles().size()) - 1);
        // settle() finds the page from _offset, so the target has to be stored there first.
        _offset = next * pageWidth();
        settle();
    }

private:
    // Turns a free scroll position into a page: offset 400 is 400 / 237.36 = 1.69 pages and
    // settles on page 2. The dialog is then told, which makes the page's style the chosen one.
    void settle() {
        const int index =
            std::clamp(int(std::round(_offset / pageWidth())), 0, int(posterStyles().size()) - 1);
        animateTo(index, 220);
        _dialog->pageSettled(index);
    }
    // Renders a style once and reuses the picture until invalidate(). Painting runs often during a
    // drag or animation, and rendering a poster with its text layout and QR code each time would
    // be slow.
    QImage image(PosterStyle style) {
        auto it = _cache.find(int(style));
        if (it == _cache.end())
            it = _cache.insert(int(style), _picture(style));
        return *it;
    }

    SharePosterDialog* _dialog;
    std::function<QImage(PosterStyle)> _picture;
    // Pictures by style number, with the wording current when they were rendered. A change of
    // wording must therefore call invalidate(), or the old text stays on screen.
    QHash<int, QImage> _cache;
    QVariantAnimation* _animation;
    // The scroll position in widget units, equal to the page index times pageWidth() when a page
    // is at rest.
    qreal _offset = 0;
    qreal _pressX = 0;
    qreal _pressOffset = 0;
};

// Sets the order of pages and swatches alike: an index into this list is a page number in
// PosterPager and a position in _swatches. A new style also needs its entry in copyRows(),
// posterStyleLabel(), posterSwatch() and posterPalette().
const QList<PosterStyle>& posterStyles() {
    static const QList<PosterStyle> styles = {
        PosterStyle::navy, PosterStyle::blue, PosterStyle::light,   PosterStyle::warm,
        PosterStyle::dev,  PosterStyle::vibe, PosterStyle::devices, PosterStyle::otp};
    return styles;
}

QString posterStyleLabel(PosterStyle style, const AppLocalizations& l10n) {
    switch (style) {
        case PosterStyle::navy:
            return l10n.pick("Scattered", "密码散落");
        case PosterStyle::blue:
            return l10n.pick("Built-in", "系统自带");
        case PosterStyle::light:
            return l10n.pick("Security", "安全");
        case PosterStyle::warm:
            return l10n.pick("For family", "给家人");
        case PosterStyle::dev:
            return l10n.pick("For devs", "给开发者");
        case PosterStyle::vibe:
            return l10n.pick("Vibe coding", "Vibe Coding");
        case PosterStyle::devices:
            return l10n.pick("Any device", "换手机");
        case PosterStyle::otp:
            return l10n.pick("2FA codes", "验证码");
    }
    return {};
}

QColor posterSwatch(PosterStyle style) {
    switch (style) {
        case PosterStyle::navy:
            return rgba(0xFF0F172A);
        case PosterStyle::blue:
            return rgba(0xFF007AFF);
        case PosterStyle::light:
            return rgba(0xFFE2E8F0);
        case PosterStyle::warm:
            return rgba(0xFFEA580C);
        case PosterStyle::dev:
            return rgba(0xFF0F766E);
        case PosterStyle::vibe:
            return rgba(0xFF7C3AED);
        case PosterStyle::devices:
            return rgba(0xFF4F46E5);
        case PosterStyle::otp:
            return rgba(0xFF0891B2);
    }
    return {};
}

// The values are matched to the fields of PosterPalette by position, so a change in the order of
// its fields must be repeated in each entry here. The table is built once and lives on, which
// keeps the returned reference valid.
const PosterPalette& posterPalette(PosterStyle style) {
    static const QHash<int, PosterPalette> palettes = {
        {int(PosterStyle::navy),
         {{rgba(0xFF0B1220), rgba(0xFF0F172A), rgba(0xFF0B2A5C)},
          rgba(0x8C0A84FF),
          Qt::white,
          rgba(0xC2FFFFFF),
          rgba(0x80FFFFFF),
          rgba(0xFF8AB8FF),
          rgba(0x24FFFFFF),
          rgba(0x2EFFFFFF),
          Qt::white,
          rgba(0x40000000),
          rgba(0x33FFFFFF)}},
        {int(PosterStyle::blue),
         {{rgba(0xFF0A84FF), rgba(0xFF0066D6), rgba(0xFF003E8A)},
          whiteAt(0.3),
          Qt::white,
          rgba(0xD9FFFFFF),
          whiteAt(0.6),
          rgba(0xFFD6E8FF),
          rgba(0x2EFFFFFF),
          rgba(0x33FFFFFF),
          Qt::white,
          rgba(0x40002B5C),
          rgba(0x40FFFFFF)}},
        {int(PosterStyle::light),
         {{Qt::white, Qt::white},
          rgba(0x00000000),
          rgba(0xFF0F172A),
          rgba(0xFF475569),
          rgba(0xFF94A3B8),
          rgba(0xFF0F172A),
          rgba(0xFFF1F5F9),
          rgba(0xFFF1F5F9),
          rgba(0xFF475569),
          rgba(0x14000000),
          rgba(0xFFE2E8F0)}},
        {int(PosterStyle::warm),
         {{rgba(0xFFFFF7EC), rgba(0xFFFFF1DF)},
          rgba(0x2EEA580C),
          rgba(0xFF7C2D12),
          rgba(0xC97C2D12),
          rgba(0x8C7C2D12),
          rgba(0xFFEA580C),
          rgba(0x1FEA580C),
          rgba(0x1FEA580C),
          rgba(0xFFEA580C),
          rgba(0x2EEA580C),
          rgba(0x33EA580C)}},
        {int(PosterStyle::dev),
         {{rgba(0xFF071A1C), rgba(0xFF0B2A2E), rgba(0xFF0F3D48)},
          rgba(0x7A2DD4BF),
          Qt::white,
          rgba(0xC2FFFFFF),
          rgba(0x80FFFFFF),
          rgba(0xFF5EEAD4),
          rgba(0x24FFFFFF),
          rgba(0x2EFFFFFF),
          Qt::white,
          rgba(0x40000000),
          rgba(0x33FFFFFF)}},
        {int(PosterStyle::vibe),
         {{rgba(0xFF120A2A), rgba(0xFF1E1147), rgba(0xFF3B1A78)},
          rgba(0x7A8B5CF6),
          Qt::white,
          rgba(0xC2FFFFFF),
          rgba(0x80FFFFFF),
          rgba(0xFFC4B5FD),
          rgba(0x24FFFFFF),
          rgba(0x2EFFFFFF),
          Qt::white,
          rgba(0x40000000),
          rgba(0x33FFFFFF)}},
        {int(PosterStyle::devices),
         {{rgba(0xFF4F46E5), rgba(0xFF4338CA), rgba(0xFF312E81)},
          whiteAt(0.3),
          Qt::white,
          rgba(0xD9FFFFFF),
          whiteAt(0.6),
          rgba(0xFFE0E7FF),
          rgba(0x2EFFFFFF),
          rgba(0x33FFFFFF),
          Qt::white,
          rgba(0x40000000),
          rgba(0x40FFFFFF)}},
        {int(PosterStyle::otp),
         {{rgba(0xFF070B14), rgba(0xFF0B1324), rgba(0xFF082F49)},
          rgba(0x7A06B6D4),
          Qt::white,
          rgba(0xC2FFFFFF),
          rgba(0x80FFFFFF),
          rgba(0xFF67E8F9),
          rgba(0x24FFFFFF),
          rgba(0x2EFFFFFF),
          Qt::white,
          rgba(0x40000000),
          rgba(0x33FFFFFF)}},
    };
    // There is no fallback: a style without an entry would read past the table's end. Each style
    // in posterStyles() has one.
    return palettes.find(int(style)).value();
}

// Picks one language from each row and keeps the row order, so the index stored by variantOf()
// selects the same message in either language and can be used with both lists.
QList<PosterCopy> posterCopies(PosterStyle style, bool chinese) {
    QList<PosterCopy> out;
    for (const CopyRow& row : copyRows(style)) {
        PosterCopy c;
        c.headline = QString::fromUtf8(chinese ? row.headlineZh : row.headlineEn);
        c.body = QString::fromUtf8(chinese ? row.bodyZh : row.bodyEn);
        for (const CopyPoint& point : row.points)
            c.points.append({point.icon, QString::fromUtf8(chinese ? point.zh : point.en)});
        out.append(c);
    }
    return out;
}

// Draws a poster at any size from the same layout. A ratio of 3 gives 1125 × 2001 pixels. The
// image keeps its plain pixel size and carries no device pixel ratio, so whoever draws it chooses
// the target rectangle.
QImage renderPoster(PosterStyle style, const PosterCopy& copy, bool chinese, qreal pixelRatio) {
    QImage image(QSize(int(std::round(kPosterWidth * pixelRatio)),
                       int(std::round(kPosterHeight * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(pixelRatio, pixelRatio);
    paintPoster(&p, style, copy, chinese);
    // Ends painting before the image is returned, so that no painter is still active on it.
    p.end();
    return image;
}

// The exported file has a fixed scale of 3, independent of the screen, so a poster has the same
// size from any computer. Failed encoding gives an empty array, which run() turns into an error.
QByteArray posterPng(PosterStyle style, const PosterCopy& copy, bool chinese) {
    const QImage image = renderPoster(style, copy, chinese, 3.0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// Builds the pager, then the column with texts, swatches and buttons, and calls refresh() last,
// because that uses the swatches, both the shuffle and save controls, and the pager.
SharePosterDialog::SharePosterDialog(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("sharePosterDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool chinese = l10n.isChinese();
    // One row where the window is wide enough for it; on a phone the column goes under the
    // preview.
    const bool narrow = window() && window()->width() < 700;
    QBoxLayout* row = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                             : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(narrow ? 16 : 24);
    // Called by the pager while painting. Asking variantOf() here means a style gets its random
    // wording when its page is first drawn.
    _pager = new PosterPager(this, [this, chinese](PosterStyle style) {
        const QList<PosterCopy> copies = posterCopies(style, chinese);
        const PosterCopy& copy = copies[variantOf(style) % copies.size()];
        // Renders just as many pixels as the preview shows. On a screen with ratio 2 this is 2 ×
        // 236 / 375 = 1.26, or 472 pixels across; with ratio 1 it would be 0.63, and the lower
        // bound of 1 keeps the text from being rendered that small.
        const qreal ratio = devicePixelRatioF() * kPreviewWidth / kPosterWidth;
        return renderPoster(style, copy, chinese, std::max<qreal>(ratio, 1.0));
    });
    row->addWidget(_pager, 0, narrow ? Qt::AlignHCenter : Qt::AlignTop);

    auto* side = new QWidget(this);
    side->setFixedWidth(320);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(10);
    auto* scroll = new QScrollArea(side);
    scroll->setFrameShape(QFrame::NoFrame);
    // The card's own surface shows through.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* texts = new QWidget;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 4, 0);
    textColumn->setSpacing(8);
    textColumn->addWidget(
        new VeltoLabel(l10n.pick("Recommend to a friend", "推荐给朋友"), &VeltoText::cardTitle));
    textColumn->addWidget(new VeltoLabel(
        l10n.pick("The poster only contains the product intro and the website QR code — none of "
                  "your data.",
                  "海报里只有产品介绍和官网二维码,不含你的任何数据。"),
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textSecondary);
        }));
    textColumn->addSpacing(6);
    textColumn->addWidget(
        new VeltoLabel(l10n.pick("Poster style", "海报风格"), &VeltoText::section));
    auto* swatchHolder = new QWidget;
    auto* swatches = new WrapLayout(swatchHolder, 8, 8);
    // The swatches are added in the order of posterStyles(), which refresh() relies on when it
    // matches them by index.
    for (PosterStyle style : posterStyles()) {
        const QString label = posterStyleLabel(style, l10n);
        auto* tap = new VeltoTapTarget(
            new Swatch(posterSwatch(style), label, nullptr), label,
            [this, style] { selectStyle(style); }, true, {}, swatchHolder);
        // Named after the enum's number and not after the position in the row.
        tap->setObjectName(QStringLiteral("posterStyle%1").arg(int(style)));
        tap->setCursor(Qt::PointingHandCursor);
        // Exactly one style is chosen at a time, so assistive tools hear a group of radio buttons;
        // refresh() keeps the checked state in step.
        veltoSetAccessibleRole(tap, QAccessible::RadioButton);
        swatches->addWidget(tap);
        _swatches << tap;
    }
    textColumn->addWidget(swatchHolder);
    auto* shuffleContent = new QWidget;
    auto* shuffleRow = new QHBoxLayout(shuffleContent);
    shuffleRow->setContentsMargins(8, 4, 8, 4);
    shuffleRow->setSpacing(6);
    auto* shuffleIcon = new VeltoIcon(VeltoIcons::refresh, 14);
    shuffleIcon->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    shuffleRow->addWidget(shuffleIcon);
    shuffleRow->addWidget(new VeltoLabel(
        l10n.pick("Shuffle", "换一句"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.accent); }));
    auto* shuffle = new VeltoTapTarget(
        shuffleContent, l10n.pick("Shuffle", "换一句"), [this] { nextCopy(); }, true, {}, texts);
    shuffle->setObjectName(QStringLiteral("posterShuffle"));
    shuffle->setCursor(Qt::PointingHandCursor);
    _shuffle = shuffle;
    textColumn->addWidget(shuffle, 0, Qt::AlignHCenter);
    textColumn->addStretch(1);
    // At this point texts has not been given to the scroll area, so deleting that leaves texts
    // alive to go straight into the column.
    if (narrow) {
        // The whole card scrolls instead (see showSharePosterDialog).
        delete scroll;
        sideColumn->addWidget(texts);
    } else {
        scroll->setWidget(texts);
        sideColumn->addWidget(scroll, 1);
    }
    _save = new VeltoButton(l10n.pick("Save image", "保存图片"), [this] { runDetached(save()); },
                            {.fullWidth = true});
    _save->setObjectName(QStringLiteral("posterSave"));
    sideColumn->addWidget(_save);
    _copy = new VeltoButton(l10n.pick("Copy image", "复制图片"), [this] { runDetached(copy()); },
                            {.variant = VeltoButtonVariant::secondary, .fullWidth = true});
    _copy->setObjectName(QStringLiteral("posterCopy"));
    sideColumn->addWidget(_copy);
    row->addWidget(side, 0, narrow ? Qt::AlignHCenter : Qt::Alignment());
    if (narrow) {
        // Fits the column to the window but keeps it between 240 and 320. A window 360 wide gives
        // 272, one of 600 stays at 320, and one of 300 is raised from 212 to 240.
        side->setFixedWidth(std::min(320, std::max(240, window()->width() - 88)));
    } else {
        // The column is as tall as the preview, so long texts scroll in the part above while the
        // two buttons stay in view below them.
        side->setFixedHeight(_pager->height());
    }
    refresh();
}

// Returns the wording chosen for a style, drawing one at random the first time it is asked for.
// The choice is stored, so preview, save and copy agree on it, and returning to a style shows the
// same text. The English list is enough for the count, as both languages come from the same rows.
int SharePosterDialog::variantOf(PosterStyle style) {
    auto it = _variants.find(int(style));
    if (it == _variants.end()) {
        const int count = int(posterCopies(style, false).size());
        // Both bounds are included, so three wordings give 0, 1 or 2.
        std::uniform_int_distribution<int> pick(0, count - 1);
        it = _variants.insert(int(style), pick(_random));
    }
    return *it;
}

// Moves the current style to its next wording and wraps round: with three wordings, index 2 is
// followed by 0. Starting from the stored index rather than a new random one means each press
// shows a different text.
void SharePosterDialog::nextCopy() {
    if (_busy)
        return;
    const bool chinese = AppLocalizations::of(this).isChinese();
    const int n = int(posterCopies(_style, chinese).size());
    _variants[int(_style)] = (variantOf(_style) + 1) % n;
    // The cached picture still has the old wording and must be rendered again.
    _pager->invalidate();
}

// The way in from a swatch: the dialog chooses and the pager follows. pageSettled() is the
// opposite way, where the pager has already moved.
void SharePosterDialog::selectStyle(PosterStyle style) {
    // Tapping the chosen swatch again changes nothing and starts no animation.
    if (style == _style)
        return;
    _style = style;
    _pager->animateTo(int(posterStyles().indexOf(style)), 260);
    refresh();
}

// Takes over the style of the page on which a drag or wheel step ended. It starts no animation,
// since settle() has already done so. An index outside the list falls back to the current style
// and therefore changes nothing.
void SharePosterDialog::pageSettled(int index) {
    const PosterStyle style = posterStyles().value(index, _style);
    if (style == _style)
        return;
    _style = style;
    refresh();
}

// Brings the controls into line with _style and _busy. Code that changes either of them calls this
// afterwards; it does not change them itself.
void SharePosterDialog::refresh() {
    for (int i = 0; i < _swatches.size(); ++i) {
        auto* tap = static_cast<VeltoTapTarget*>(_swatches[i]);
        const bool chosen = posterStyles()[i] == _style;
        // Valid because the constructor puts a Swatch into each of these tap targets; a different
        // child there would make this cast wrong.
        static_cast<Swatch*>(tap->child())->setChosen(chosen);
        veltoSetAccessibleChecked(tap, chosen);
    }
    _save->setLoading(_busy);
    _shuffle->setEnabled(!_busy);
    // The pager reads the chosen style when it paints, so it needs a repaint to swap the sizes of
    // the old and the new page.
    _pager->update();
}

// Uses the same stored wording as the preview, so the exported poster says what the user sees,
// just at a higher resolution.
QByteArray SharePosterDialog::currentPng() {
    const bool chinese = AppLocalizations::of(this).isChinese();
    const QList<PosterCopy> copies = posterCopies(_style, chinese);
    return posterPng(_style, copies[variantOf(_style) % copies.size()], chinese);
}

// The common frame of save() and copy(): one job at a time, the PNG, the action, then the error
// message and the reset. The action is taken by value on purpose. It then lives in this
// coroutine's frame, and the captures of the coroutine lambda inside it stay alive until the
// action has finished.
QCoro::Task<void> SharePosterDialog::run(std::function<QCoro::Task<void>(QByteArray)> action) {
    // A second click during a job is dropped, not queued.
    if (_busy)
        co_return;
    QPointer<SharePosterDialog> self(this);
    // Set before the first wait, so no other click can get in between the test and the flag.
    _busy = true;
    refresh();
    std::exception_ptr failure;
    try {
        // The picture is taken before the action starts, so choosing another style while a file
        // dialog is open does not change what gets saved.
        const QByteArray png = currentPng();
        if (png.isEmpty())
            throw std::runtime_error("the poster could not be encoded");
        // Failures inside the action, after its own waits as well, come back through this co_await
        // and land in the handler below.
        auto acting = action(png);
        co_await acting;
    } catch (...) {
        // The exception is kept so that success and failure share the steps below: first the test
        // for a deleted dialog, then the message and the reset of _busy.
        failure = std::current_exception();
    }
    // The dialog may have been closed during the action. From here on members are used, so this
    // test has to come before the message and the reset; a failure is then dropped without a
    // message.
    if (!self)
        co_return;
    if (failure)
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("poster"), .ctx = this}),
            {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
    // Also reached after a failure, so the user can try again.
    _busy = false;
    refresh();
}

QCoro::Task<void> SharePosterDialog::copy() {
    QPointer<SharePosterDialog> self(this);
    // The messenger and the message text are fetched before the first wait and handed to the
    // lambda, which then needs nothing from the dialog but the guarded pointer.
    auto host = _ref.read(hostMessengerProvider);
    const QString done = AppLocalizations::of(this).pick("Copied — paste it into any chat",
                                                         "海报已复制,直接粘贴到聊天里就行");
    auto copying = run([self, host, done](QByteArray png) -> QCoro::Task<void> {
        auto putting = copyPngToClipboard(host, png);
        co_await putting;
        // Shown only after the copy has finished without throwing; a failure skips this line and
        // gets its message from run(). The copied image stays on the clipboard even when the
        // dialog is gone by now.
        if (self)
            ToastManager::show(self, done, {.icon = VeltoIcons::copy});
    });
    co_await copying;
}

// Same pattern as copy(). The file name is only the suggestion passed to saveBytes() and follows
// the language of the interface.
QCoro::Task<void> SharePosterDialog::save() {
    QPointer<SharePosterDialog> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = l10n.pick("Tessaro-poster.png", "泰萨罗-推荐海报.png");
    const QString done = l10n.pick("Poster saved", "海报已保存");
    auto saving = run([self, name, done](QByteArray png) -> QCoro::Task<void> {
        const QList<FileTypeGroup> types = {{QStringLiteral("PNG"), {QStringLiteral("png")}}};
        auto asking = saveBytes(png, name, types);
        const SaveResult result = co_await asking;
        // Any other outcome that does not throw ends here in silence, and run() just frees the
        // buttons again.
        if (self && result.kind == SaveResultKind::saved)
            ToastManager::show(self, done);
    });
    co_await saving;
}

namespace {
class PosterOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    // Centres the card at its preferred size, limited so that at least 12 units stay free on each
    // side. On an overlay of 360 × 640, a card that asks for 368 × 900 becomes 336 × 616 and sits
    // at (12, 12).
    void placeCard() override {
        QWidget* c = card();
        if (!c)
            return;
        const QSize s = c->sizeHint().boundedTo(size() - QSize(24, 24));
        c->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
};

// Paints the rounded surface behind the dialog. The scroll areas inside are made transparent so
// that this one surface shows through them.
class PosterCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surface);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};
}  // namespace

// Builds the overlay with card, dialog and close button, shows it and waits for its result. The
// context must be a living widget, because its window decides the layout; it is not used again
// after the wait.
QCoro::Task<void> showSharePosterDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new PosterOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    overlay->setObjectName(QStringLiteral("sharePosterOverlay"));
    QPointer<PosterOverlay> guard(overlay);
    auto* card = new PosterCard(overlay);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* dialog = new SharePosterDialog(ref, card);
    // In a narrow window the preview and the column are stacked and may be taller than the window,
    // so the dialog as a whole scrolls while the close button below stays in place.
    if (context->window()->width() < 700) {
        auto* scroll = new QScrollArea(card);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(scroll);
        QPalette clear = scroll->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        scroll->setPalette(clear);
        scroll->setWidget(dialog);
        // A scroll area's own size hint is limited and can be far smaller than its content, and
        // placeCard() goes by the card's hint. The minimum makes the card ask for the dialog's
        // full height, up to what the window allows: 800 high gives 800 − 24 − 48 − 60 = 668.
        scroll->setMinimumHeight(
            std::min(dialog->sizeHint().height(), context->window()->height() - 24 - 48 - 60));
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(dialog);
    }
    // The button's handler holds the overlay weakly, so a click that comes after the overlay is
    // gone has no effect.
    auto* close = new VeltoButton(l10n.pick("Close", "关闭"),
                                  [guard] {
                                      if (guard)
                                          guard->dismiss();
                                  },
                                  {.variant = VeltoButtonVariant::ghost, .fullWidth = true});
    close->setObjectName(QStringLiteral("posterClose"));
    // Under the buttons of the right-hand column.
    auto* closeRow = new QHBoxLayout;
    // In the wide layout the stretch pushes the button to the right, and its width of 320 equals
    // that of the dialog's side column. In a narrow window it fills the row.
    if (context->window()->width() >= 700) {
        closeRow->addStretch(1);
        close->setFixedWidth(320);
    }
    closeRow->addWidget(close);
    column->addLayout(closeRow);
    overlay->setCard(card);
    overlay->show();
    overlay->raise();
    auto pending = overlay->result();
    co_await pending;
}

}  // namespace tessaro::ui
