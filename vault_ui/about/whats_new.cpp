/*
 * Holds the release notes in English and Chinese and shows those of the running version once after
 * an update. maybeShowWhatsNew() reduces the application's version to its feature version,
 * compares it with the one stored in the preferences, stores the new one and hands the matching
 * entry to showWhatsNew(). What a user sees is decided by WhatsNewEntry::lines(), which picks the
 * language, leaves out items for other platforms and removes headings that end up empty. The notes
 * are built once and then only read; the stored version is the one thing that changes between
 * runs.
 */
#include "vault_ui/about/whats_new.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/services/prefs/engagement_gate.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

using P = NotePlatform;
using Platforms = std::optional<QSet<NotePlatform>>;

// No set at all means every platform. An empty set would mean the opposite, since lines() would
// find no platform in it.
const Platforms kAll = std::nullopt;
// A platform added to NotePlatform belongs to none of these sets until it is put there; until then
// it gets only the items marked kAll.
const Platforms kDesktop = QSet<P>{P::macOS, P::windows, P::linuxOS};
const Platforms kPhone = QSet<P>{P::iOS, P::android};
const Platforms kMac = QSet<P>{P::macOS};
const Platforms kIos = QSet<P>{P::iOS};
const Platforms kAndroid = QSet<P>{P::android};
const Platforms kIosAndMac = QSet<P>{P::iOS, P::macOS};

// Takes English first, while the item stores Chinese first. Both are strings, so a swap would
// compile and show each user the other language. A heading is open to all platforms because
// lines() decides whether it stays, by what is left under it.
WhatsNewItem heading(const char* en, const char* zh) {
    return {true, false, QString::fromUtf8(zh), QString::fromUtf8(en), kAll};
}

// Sets both flags: it counts as a header and not as a ticked line, but isPlainHeading() leaves it
// out, so it stays even with nothing under it.
WhatsNewItem note(const char* en, const char* zh) {
    return {true, true, QString::fromUtf8(zh), QString::fromUtf8(en), kAll};
}

// An ordinary ticked line, for all platforms unless a set is given. The same rule about the order
// of the two languages applies as in heading().
WhatsNewItem line(const char* en, const char* zh, Platforms platforms = kAll) {
    return {false, false, QString::fromUtf8(zh), QString::fromUtf8(en), std::move(platforms)};
}

// Each version is written as a feature version such as "1.2", because it is compared with the
// shortened form of the running version; an entry named "1.2.0" would not be found for it. Within
// an entry the order is the order on screen, and a heading covers the lines up to the next one. A
// line limited to some platforms needs no heading of its own, as an emptied section disappears by
// itself. A release without an entry shows nothing but is still marked as seen.
QList<WhatsNewEntry> buildChangelog() {
    return {
        {QStringLiteral("1.2"),
         {heading("New", "新增"),
          line("Filter search by Favorites or Verification codes",
               "搜索页可按「收藏」「验证码」筛选", kPhone),
          line("Pairing code and QR code on one screen; renews on its own",
               "局域网配对码与二维码同屏,到点自动换新", kDesktop),
          line("Bitwarden and LastPass imports start with export steps",
               "Bitwarden、LastPass 导入先给出导出步骤", kDesktop),
          heading("Improved", "优化"),
          line("AutoFill lists show site icons", "自动填充列表显示网站图标", kPhone),
          line("Home, search and item pages show site icons", "首页、搜索和详情显示网站图标",
               kPhone),
          line("Joining an existing vault now asks for one method only",
               "接入已有保险库改为只选一种方式"),
          line("Haptics are consistent across switches, tabs and favorites",
               "开关、切换、收藏的震动手感统一", kAndroid),
          line("The list scrolls to a newly created item", "新建条目后列表自动定位到它", kDesktop),
          line("Various refinements for stability and polish", "优化若干细节,提升稳定性与体验"),
          heading("Fixed", "修复"),
          line("Nearby computers were not found, or lost after a network change",
               "找不到附近的电脑,或电脑换了网络后连不上", kIos),
          line("The keyboard could cover bottom sheets", "键盘有时挡住底部弹层", kPhone),
          line("AutoFill wrongly showed \"Tessaro is locked\"", "自动填充误显示「泰萨罗已锁定」",
               kIos),
          line("LAN sync dropped when the computer locked and failed after unlocking",
               "电脑锁屏后局域网同步中断,解锁后报凭据失效", kAndroid),
          line("1Password imports added junk fields; joining failed with several vaults in one "
               "folder",
               "1Password 导入多出无用字段;同步目录有多个库时接入报错", kDesktop),
          line("Items created by AI did not sync right away", "AI 新建的条目没有立即同步到其他设备",
               kDesktop)}},
        {QStringLiteral("1.1"),
         {heading("New", "新增"),
          line("A guided tour on first use shows you around", "首次使用有功能导览,逐步介绍各处用法",
               kPhone),
          line("AI searches and form fills also go to your phone while locked",
               "电脑锁着时,AI 的查找与代填也到手机确认"),
          line("Allow AI for a set time from your phone; it ends on its own",
               "手机可给 AI 限时放行,到期自动收回"),
          line("The menu bar shows time left; lock instantly any time",
               "放行期间电脑菜单栏显示剩余时间,可立即锁定", kMac),
          line("Approval history stays on your own devices", "远程确认记录只存在你自己的设备上"),
          line("End an AI session any time from the quick panel", "电脑快捷面板可随时结束 AI 放行",
               kMac),
          heading("Improved", "优化"),
          line("The approval page says who is asking, for what, and how far",
               "确认页写清是谁、要什么、给到哪一步"),
          line("AI access on your phone is now split into clear tabs",
               "手机「AI 授权中心」分栏查看,更清楚", kPhone),
          line("Back-to-back approvals for one AI show as a single entry",
               "连续放行同一个 AI 合并成一条记录"),
          line("Various refinements for stability and polish", "优化若干细节,提升稳定性与体验"),
          heading("Fixed", "修复"),
          line("Approval notifications sometimes went missing or stacked up",
               "手机确认通知有时收不到或显示错乱", kPhone),
          line("Retrying an update after Android blocks it no longer downloads it again",
               "安卓更新被系统拦下后再点,不再重新下载", kAndroid),
          line("Touch ID on your Mac no longer lingers or turns itself off",
               "电脑上的 Touch ID 不再挂着或被误关", kMac),
          line("The tab bar could disappear after unlocking", "手机解锁后底部标签栏有时不见",
               kIos)}},
        {QStringLiteral("1.0"),
         {note("Tessaro 1.0. We rebuilt the security foundation and verified it on Mac, iPhone "
               "and Android.",
               "泰萨罗 1.0 正式版。安全底座从头梳理了一遍,并在电脑、iPhone、安卓上逐项验证。"),
          heading("New", "新增"),
          line("Rotate encryption keys when changing your master password",
               "改主密码时可一并更换加密密钥"),
          line("Approve AI requests on your phone while the computer is locked",
               "电脑锁着时,AI 的读取请求发到手机确认"),
          line("See and remove paired phones from your computer", "电脑上可查看、移除已连接的手机",
               kDesktop),
          heading("Improved", "优化"),
          line("Error reports are off by default; turn on in Settings",
               "错误报告默认不发送,可在设置里开启"),
          line("Locks instantly when your Mac sleeps, locks or switches user",
               "电脑睡眠、锁屏或切换用户时立即锁定", kMac),
          line("Phone locks on time in the background; AutoFill re-verifies",
               "手机切到后台到时自动锁定,填充需重新验证", kPhone),
          line("Update all devices together for pairing and phone approval",
               "多台设备请一起更新,配对和手机确认才能用"),
          heading("Fixed", "修复"),
          line("A phone removed from the computer now asks to pair again",
               "被电脑移除的手机同步时提示重新配对", kPhone),
          line("Fixed the app not opening after updating to macOS 27",
               "修复升级 macOS 27 后无法打开的问题", kMac),
          line("Various fixes for stability and security", "修复若干细节,提升稳定性与安全性")}},
        {QStringLiteral("0.17"),
         {line("Two devices that each started their own vault can now be merged: enter the other "
               "vault's master password when connecting.",
               "两台设备各自建过保险库,现在也能合到一起:连接时输入对方的主密码,条目合并后保持同步"
               "。"),
          line("Recurring reminders can follow a fixed date: a weekday, a day of the month, or a "
               "date each year.",
               "周期提醒可以选固定的日子:每周几、每月几号、每年几月几号。"),
          line("The Security tab now shows a count when reminders are due.",
               "有提醒到期时,「安全」图标上会显示数量。", kPhone),
          line("Buttons and dialogs were resized and rearranged to feel more at home on your "
               "phone.",
               "按钮和对话框重新调整过大小与排列,更贴近系统习惯。", kPhone),
          line("The AI Assistant page can now revoke AI access for every item at once.",
               "「AI 助手」页可以一次收回全部条目的 AI 读取权限。", kDesktop)}},
        {QStringLiteral("0.10"),
         {line("Moving browser passwords is easier: Tessaro now shows the export steps for "
               "Chrome, Edge, Firefox and Safari.",
               "浏览器里存的密码更好搬了:Chrome、Edge、Firefox、Safari 各自怎么导出,App 里直接告诉"
               "你。"),
          line("Scanning a shared QR code now opens Tessaro directly.",
               "扫朋友分享的二维码可以直接打开泰萨罗了。", kAndroid),
          line("The share poster is redesigned — five versions, each answering one question "
               "people actually ask.",
               "推荐给朋友的海报重做:五张分别讲清密码乱放的风险、和系统自带的差别、安全、给家人、给"
               "写代码的人。")}},
        {QStringLiteral("0.9"),
         {line("Verification code AutoFill: codes fill straight into the sign-in field.",
               "验证码自动填充:登录时验证码框直接填,不用再切回来复制。", kIosAndMac),
          line("Move from Apple Passwords in one step: Export Data to Another App → Tessaro.",
               "从苹果「密码」App 一键搬家:在「密码」里选「导出数据到其他 App → 泰萨罗」。",
               kIosAndMac),
          line("On iPhone, Tessaro suggests a strong password when you sign up and saves it — "
               "even while locked.",
               "iPhone 注册账号时,泰萨罗会生成强密码并自动存下来,锁着也不会丢。", kIos),
          line("On iPhone, insert anything from Tessaro into any text field: server addresses, "
               "tokens, card numbers.",
               "iPhone 任意输入框都能从泰萨罗插入内容,服务器地址、令牌、卡号都行。", kIos),
          line("When a password is at risk, jump straight to the website’s change-password page.",
               "密码有风险时,详情页可以一键跳到网站的改密码页。")}},
        {QStringLiteral("0.7"),
         {line("New AI Access center: see which items AI can read and exactly when an assistant "
               "read each one, and revoke everything in one tap.",
               "新增「AI 授权中心」:哪些条目开放给 AI、AI 助手什么时候读了哪一条,一页看全,可一键全"
               "部收回。"),
          line("Every read by an AI assistant on your computer is logged, and shows up on your "
               "phone after sync.",
               "电脑上的 AI 助手每读取一次都会留下记录,同步后在手机上也看得到。"),
          line("Siri and Shortcuts on iPhone: say \"Search Tessaro\" or \"Lock Tessaro\" to jump "
               "straight there — you still unlock as usual.",
               "iPhone 支持 Siri 与快捷指令:说「搜索泰萨罗」「锁定泰萨罗」直达,进入后仍需解锁。",
               kIos)}},
        {QStringLiteral("0.5"),
         {line("New \"Project\" item type: keep every environment’s variables together, reference "
               "other items, rotate once and it applies everywhere.",
               "新增「项目」条目:一个项目的各环境变量放在一起,值可以引用别的条目,改一处处处生效。"),
          line("AI coding assistants: items you open to AI can be read directly from Claude Code "
               "and similar tools, no more copy-pasting keys.",
               "接入 AI 编程助手:开放给 AI 的条目可以在 Claude Code 等工具里直接读取,不用再复制粘贴"
               "密钥。"),
          line("Password generator redesigned, with three modes one tap apart.",
               "密码生成器重新排版,三种模式一键切换。"),
          line("Undo a delete right from the toast, within 5 seconds.",
               "删除条目后 5 秒内可以直接撤销。"),
          line("Support email in About; on iOS, long-press the icon to generate, search or add.",
               "关于页新增联系邮箱;iOS 支持长按图标快速生成密码、搜索、新建。")}},
    };
}

// True for the headings that may be removed when they have no lines. Notes carry the header flag
// as well and have to be excluded here, or the opening paragraph of 1.0 would vanish as soon as
// "New" follows it.
bool isPlainHeading(const WhatsNewLine& l) {
    return l.isHeader && !l.isNote;
}

class WhatsNewOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;
};

}  // namespace

const QList<WhatsNewEntry>& whatsNewChangelog() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The platform sets above are set up during program start, so this must not be called
    // from the initializer of a global in another source file, where they may not exist yet.
    static const QList<WhatsNewEntry> changelog = buildChangelog();
    return changelog;
}

// Compares the whole string, so "1.2.1" finds nothing; the caller has to shorten it first. The
// entry is returned as a copy, which a coroutine can keep across its suspensions.
std::optional<WhatsNewEntry> whatsNewFor(const QString& featureVersion) {
    for (const WhatsNewEntry& entry : whatsNewChangelog())
        if (entry.version == featureVersion)
            return entry;
    return std::nullopt;
}

// Goes through the items once and looks back only at the last line kept. With "New", a phone line,
// "Improved" and a common line on a desktop, the phone line is skipped, "Improved" finds "New"
// still last and removes it, and the result is "Improved" with its line.
QList<WhatsNewLine> WhatsNewEntry::lines(const QString& languageCode, NotePlatform platform) const {
    QList<WhatsNewLine> out;
    // Only the exact code "zh" selects Chinese; all others, including longer forms such as
    // "zh_CN", give English.
    const bool chinese = languageCode == QLatin1String("zh");
    for (const WhatsNewItem& item : items) {
        // Filtering comes before the heading check, so a heading is judged by the lines left on
        // this platform and not by those written in the entry.
        if (item.platforms && !item.platforms->contains(platform))
            continue;
        // A section heading with nothing under it on this platform goes.
        if (item.isHeader && !out.isEmpty() && isPlainHeading(out.last()))
            out.removeLast();
        // Both flags are passed on, because the dialog needs them to tell notes, headings and
        // lines apart.
        out.append({chinese ? item.zh : item.en, item.isHeader, item.isNote});
    }
    // The last heading has no successor to push it out, so it is checked after the loop. One check
    // is enough, since the loop does not let two plain headings stand next to each other.
    if (!out.isEmpty() && isPlainHeading(out.last()))
        out.removeLast();
    return out;
}

// Every early return ends the task without a dialog, so the caller can wait for it in all cases.
// `ref` is used again after the version has loaded and has to live at least that long.
QCoro::Task<void> maybeShowWhatsNew(QWidget* context, state::ProviderContainer& ref) {
    // The window can close while the version is loading or the preference is being written; the
    // guarded pointer then turns null instead of dangling.
    QPointer<QWidget> guard(context);
    auto versionLoad = ref.future(appVersionProvider);
    const QString version = co_await versionLoad;
    // Drops the patch number: 1.2.0 and 1.2.1 both give "1.2", so a patch release brings the notes
    // up only for someone who skipped the releases before it.
    const QString feature = EngagementGate::featureVersionOf(version);
    auto prefs = ref.read(preferencesServiceProvider);
    const std::optional<QString> seen = prefs->whatsNewSeenVersion();
    // An unset value equals no version, so a fresh installation goes on and gets its version
    // stored. The test is for equality and not for newer, so going back to an older feature
    // version also counts as a change.
    if (seen == feature)
        co_return;
    // Marked before anything is shown: the notes of a version are offered once.
    auto marking = prefs->setWhatsNewSeenVersion(feature);
    // Waited for before going on, so the mark is made before the dialog opens; ending the
    // application with the notes on screen does not bring them back at the next start.
    co_await marking;
    // Has to come after the marking: a fresh 1.2.0 stores "1.2" without a word, and the later
    // update to 1.3 finds it and can tell that it is an update. Returning earlier would make every
    // start look like the first.
    if (!seen)
        co_return;  // a fresh installation has nothing new
    const std::optional<WhatsNewEntry> entry = whatsNewFor(feature);
    // Checked after the last wait that precedes the dialog. Nothing suspends between here and the
    // building of the overlay, so the window cannot disappear in between.
    if (!entry || !guard)
        co_return;
    const QString language =
        AppLocalizations::of(guard).isChinese() ? QStringLiteral("zh") : QStringLiteral("en");
    // A release may concern other platforms only; without this check a dialog with nothing but a
    // title and a button would open.
    if (entry->lines(language).isEmpty())
        co_return;
    auto showing = showWhatsNew(guard, *entry);
    // Keeps the task open until the user closes the notes, so a caller can line up what should
    // come next.
    co_await showing;
}

// Builds the whole dialog before its only suspension, so it is on screen when the call returns to
// a caller that does not wait. Neither `context` nor `overlay` is used after that point, so the
// window may close while the notes are open.
QCoro::Task<void> showWhatsNew(QWidget* context, WhatsNewEntry entry) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Black at 38 percent behind the card: 255 x 0.38 is 96.9, cut to an alpha of 96.
    auto* overlay = new WhatsNewOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    overlay->setObjectName(QStringLiteral("whatsNewDialog"));
    // The button's handler keeps this instead of the plain pointer, because the overlay can be
    // deleted in some other way than through the button.
    QPointer<WhatsNewOverlay> guard(overlay);
    auto* body = new QWidget;
    // Widgets added to this layout become children of `body`, so they are created without a
    // parent.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    // The automatic spacing is off because the gaps differ by kind: 14 below the title, 8 after a
    // note or heading, 10 after a line. A heading that follows a line adds 6 and so stands 16
    // below it.
    column->setSpacing(0);
    // The version stands at the front of the Chinese title and at the end of the English one, so
    // the two are put together separately.
    auto* title =
        new VeltoLabel(l10n.isChinese() ? entry.version + QStringLiteral(" 版有什么新变化")
                                        : QStringLiteral("What’s new in ") + entry.version,
                       &VeltoText::cardTitle);
    title->setObjectName(QStringLiteral("whatsNewTitle"));
    column->addWidget(title);
    column->addSpacing(14);
    // Chooses the language by the same rule as maybeShowWhatsNew(), so the list it found not to be
    // empty is the one drawn here.
    const QList<WhatsNewLine> lines =
        entry.lines(l10n.isChinese() ? QStringLiteral("zh") : QStringLiteral("en"));
    for (int i = 0; i < lines.size(); ++i) {
        const WhatsNewLine& l = lines[i];
        // Has to be tested before isHeader: a note has both flags, and in the other order the
        // introduction of 1.0 would be drawn as a bold heading.
        if (l.isNote) {
            auto* text = new VeltoLabel(l.text, [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withSize(12).withHeight(1.5).withColor(
                    c.textSecondary);
            });
            column->addWidget(text);
            column->addSpacing(8);
        } else if (l.isHeader) {
            // The first entry already has the 14 below the title and needs no further gap.
            if (i > 0)
                column->addSpacing(6);
            column->addWidget(new VeltoLabel(l.text, [](const VeltoColorScheme& c) {
                return VeltoText::rowTitle(c).withSize(13).withWeight(600).withColor(c.textPrimary);
            }));
            column->addSpacing(8);
        } else {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            auto* check = new VeltoIcon(VeltoIcons::check, 14);
            check->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
            // Kept at the top, so the tick stays beside the first line of text when a long note
            // wraps.
            row->addWidget(check, 0, Qt::AlignTop);
            // The stretch of 1 gives the text all the width the tick leaves, and it wraps within
            // that.
            row->addWidget(new VeltoLabel(l.text,
                                          [](const VeltoColorScheme& c) {
                                              return VeltoText::rowTitle(c)
                                                  .withSize(13)
                                                  .withWeight(400)
                                                  .withHeight(1.5)
                                                  .withColor(c.textPrimary);
                                          }),
                           1);
            column->addLayout(row);
            column->addSpacing(10);
        }
    }
    auto* gotIt = new VeltoButton(l10n.pick("Got it", "知道了"),
                                  [guard] {
                                      if (guard)
                                          guard->dismiss();
                                  },
                                  {.size = VeltoButtonSize::sm});
    gotIt->setObjectName(QStringLiteral("whatsNewGotIt"));
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({gotIt}), 280, 468));
    overlay->show();
    // Showing a widget does not move it above its siblings, so it is raised as well, or an overlay
    // opened earlier could cover it.
    overlay->raise();
    auto pending = overlay->result();
    // Completes when the overlay is closed. Without this wait the task would end as soon as the
    // notes appeared, and maybeShowWhatsNew() would report them as finished while they are still
    // being read.
    co_await pending;
}

}  // namespace tessaro::ui
