/*
 * Turns the present settings into plain data for the settings page: groups of row specs, header
 * texts, routes and picker options, without creating widgets. settingsGroups is the centre; it
 * takes a snapshot of facts, the localisation and a time, and calls the label helpers further down
 * for values and subtitles. The option lists use the same helpers, so a picker and its row mostly
 * share their wording. No state is kept between calls, so a changed setting shows up when the
 * caller asks again with new facts. Several functions index or loop over enums and depend on the
 * order in which those are declared.
 */
#include "vault_ui/settings/settings_model.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

using Kind = SettingsRow::Kind;

// Fills the parts that rows have in common. The switch state and the highlight are set by the
// caller afterwards. The subtitle comes before the value, so a row with a value alone passes
// std::nullopt in between.
SettingsRowSpec row(SettingsAction action, Kind kind, VeltoIcons icon, QString title,
                    std::optional<QString> sub = std::nullopt,
                    std::optional<QString> value = std::nullopt) {
    SettingsRowSpec r;
    r.action = action;
    r.kind = kind;
    r.icon = icon;
    r.title = std::move(title);
    r.sub = std::move(sub);
    r.value = std::move(value);
    return r;
}

// The two texts are of different kinds: one is the complete singular phrase, while many is a
// suffix with its own leading space. With "1 item" and " items", 1 gives "1 item", 0 gives "0
// items" and 3 gives "3 items".
QString englishCount(int n, const char* one, const char* many) {
    return n == 1 ? QString::fromUtf8(one) : QString::number(n) + QString::fromUtf8(many);
}

}  // namespace

// Gives a route for actions that open a sub-page and nullopt for those handled in another way,
// such as toggles and pickers. Because of the default case, a newly added page action without its
// own case also ends up as nullopt, with no compiler hint.
std::optional<QString> settingsActionRoute(SettingsAction action) {
    switch (action) {
        case SettingsAction::openSync:
            return QStringLiteral("/settings/sync");
        case SettingsAction::openImportExport:
            return QStringLiteral("/settings/import-export");
        case SettingsAction::openSharedVaults:
            return QStringLiteral("/settings/shared-vaults");
        case SettingsAction::openSetupGuide:
            return QStringLiteral("/settings/macos-setup");
        case SettingsAction::openAiAssistants:
            return QStringLiteral("/settings/mcp");
        case SettingsAction::openFeedback:
            return QStringLiteral("/settings/feedback");
        case SettingsAction::openTrash:
            return QStringLiteral("/settings/trash");
        case SettingsAction::openArchived:
            return QStringLiteral("/settings/archived");
        default:
            return std::nullopt;
    }
}

QString settingsActionName(SettingsAction action) {
    // Indexed by the numeric value of the action, so the order and length have to match the
    // SettingsAction enum exactly. An enumerator without an entry here would shift the names after
    // it or read past the end. The order is not that of the page: trash and archived stand last,
    // though they are shown in the second group.
    static const char* const names[] = {
        "changeMasterPassword",
        "biometric",
        "masterInterval",
        "autoLock",
        "lockNow",
        "sync",
        "importExport",
        "sharedVaults",
        "clipboard",
        "clearClipboard",
        "setupGuide",
        "cli",
        "aiAssistants",
        "phoneApproval",
        "launchAtLogin",
        "hotkey",
        "shortcuts",
        "theme",
        "language",
        "about",
        "feedback",
        "crashReports",
        "replayTour",
        "poster",
        "trash",
        "archived",
    };
    return QStringLiteral("settingsRow:") + QLatin1String(names[int(action)]);
}

// Builds the four groups in display order. Most rows are fixed; some appear only on the phone
// layout, while sensitive data is on the clipboard, or when launch at login is known. Callers
// should therefore identify a row by its action and not by its position. The time is used for the
// age in the sync row.
QList<SettingsGroupSpec> settingsGroups(const AppLocalizations& l10n, const SettingsFacts& f,
                                        const QDateTime& now) {
    // A shorthand for the many two-language texts below. It holds l10n by reference and does not
    // leave this function.
    const auto pick = [&l10n](const char* en, const char* zh) { return l10n.pick(en, zh); };
    QList<SettingsGroupSpec> groups;

    // This device
    {
        SettingsGroupSpec g{pick("This device", "本机"), {}};
        g.rows << row(SettingsAction::changeMasterPassword, Kind::chevron, VeltoIcons::lock,
                      pick("Change master password", "修改主密码"));
        // The row stays in the list without the hardware and says so in its title. While the
        // biometric facts are missing, it has the ordinary title.
        SettingsRowSpec bio =
            row(SettingsAction::toggleBiometric, Kind::toggle, VeltoIcons::biometric,
                f.biometric && !f.biometric->hardwareAvailable
                    ? pick("Touch ID unlock (not supported on this device)",
                           "Touch ID 解锁(本设备不支持)")
                    : pick("Touch ID unlock", "Touch ID 解锁"));
        // The expression gives a plain bool, so the switch has a definite state even when the
        // facts are missing: it then shows off.
        bio.toggle = f.biometric && f.biometric->enabledForVault;
        g.rows << bio;
        // This row has both a subtitle and a value, the combination for which SettingsRow moves
        // the subtitle below the whole row on the phone layout.
        g.rows << row(SettingsAction::pickMasterInterval, Kind::text, VeltoIcons::password,
                      pick("Master password check-in", "主密码复习"),
                      pick("Retype it now and then", "定期手输一次,以免忘记"),
                      masterPasswordIntervalLabel(l10n, f.masterInterval));
        g.rows << row(SettingsAction::pickAutoLock, Kind::text, VeltoIcons::expire,
                      pick("Auto-lock", "自动锁定"), std::nullopt,
                      autoLockTimeoutLabel(l10n, f.autoLock));
        g.rows << row(SettingsAction::lockNow, Kind::chevron, VeltoIcons::lock,
                      pick("Lock vault now", "立即锁定保险库"),
                      pick("Needs master password to reopen", "锁定后需主密码解锁"));
        groups << g;
    }
    // Sync & Devices
    {
        SettingsGroupSpec g{pick("Sync & Devices", "同步与设备"), {}};
        g.rows << row(SettingsAction::openSync, Kind::chevron, VeltoIcons::cloud,
                      pick("Sync settings", "同步设置"), syncRowSub(l10n, f.sync, now));
        g.rows << row(SettingsAction::openImportExport, Kind::chevron, VeltoIcons::importIcon,
                      pick("Import & Export", "导入与导出"));
        g.rows << row(SettingsAction::openSharedVaults, Kind::chevron, VeltoIcons::cloud,
                      pick("Shared vaults", "共享保险库"),
                      pick("Encrypted sharing with others", "与他人加密共享条目"));
        // The phone layout has no sidebar: its trash and archive are reached from here.
        if (f.mobile) {
            g.rows << row(SettingsAction::openTrash, Kind::chevron, VeltoIcons::trash,
                          pick("Trash", "回收站"));
            g.rows << row(SettingsAction::openArchived, Kind::chevron, VeltoIcons::folder,
                          pick("Archived", "已归档"));
        }
        groups << g;
    }
    // Security
    {
        SettingsGroupSpec g{pick("Security", "安全"), {}};
        g.rows << row(SettingsAction::pickClipboardSeconds, Kind::text, VeltoIcons::copy,
                      pick("Auto-clear clipboard", "剪贴板自动清除"), std::nullopt,
                      clipboardSecondsLabel(l10n, f.clipboardSeconds));
        // Shown only while the facts report sensitive content, so the row comes and goes between
        // calls and the positions of the rows after it shift.
        if (f.sensitiveClipboard) {
            g.rows << row(SettingsAction::clearClipboard, Kind::action, VeltoIcons::trash,
                          pick("Clear clipboard now", "立即清除剪贴板"),
                          pick("Sensitive data on the clipboard", "剪贴板里还有敏感内容"));
        }
        g.rows << row(SettingsAction::openSetupGuide, Kind::chevron, VeltoIcons::shield,
                      pick("Setup guide", "设置向导"), pick("Set up Tessaro", "设置泰萨罗"));
        g.rows << row(SettingsAction::showCliSetup, Kind::chevron, VeltoIcons::text,
                      pick("Command-line tool (tessaro)", "命令行工具(tessaro)"),
                      pick("For terminal, scripts and CI", "在终端和脚本里取用密码"));
        g.rows << row(SettingsAction::openAiAssistants, Kind::chevron, VeltoIcons::ai,
                      pick("AI assistants", "AI 助手"),
                      pick("AI reads only what you allow", "按你划定的范围读取"));
        // The relay account's token: without it nothing can be asked on the phone.
        g.rows << row(
            SettingsAction::setUpPhoneApproval, Kind::chevron, VeltoIcons::device,
            pick("Phone approval", "手机确认"),
            pick("Approve reads on your phone while locked", "电脑锁定时在手机上确认读取"));
        // The optional decides whether the row exists and the bool inside it decides the switch. A
        // stored false still shows the row, switched off; an empty optional leaves the row out.
        if (f.launchAtLogin) {
            SettingsRowSpec launch =
                row(SettingsAction::toggleLaunchAtLogin, Kind::toggle, VeltoIcons::external,
                    pick("Launch at login", "登录时启动"));
            launch.toggle = *f.launchAtLogin;
            g.rows << launch;
        }
        // The value shows the hotkey that was chosen, while the subtitle tells what is registered
        // when that needs saying.
        g.rows << row(SettingsAction::pickHotkey, Kind::text, VeltoIcons::search,
                      pick("Quick Access hotkey", "Quick Access 快捷键"),
                      hotkeyEffectiveSub(l10n, f.hotkey, f.registeredHotkey),
                      hotkeyChoiceGlyph(f.hotkey));
        g.rows << row(SettingsAction::showShortcuts, Kind::chevron, VeltoIcons::text,
                      pick("Keyboard shortcuts", "键盘快捷键"),
                      pick("See every shortcut", "查看全部快捷键"));
        groups << g;
    }
    // Appearance
    {
        SettingsGroupSpec g{pick("Appearance", "外观"), {}};
        g.rows << row(SettingsAction::pickTheme, Kind::text, VeltoIcons::moon,
                      pick("Theme", "主题模式"), std::nullopt, themeModeLabel(l10n, f.theme));
        g.rows << row(SettingsAction::pickLocale, Kind::text, VeltoIcons::language,
                      pick("Language", "语言"), std::nullopt, appLocaleLabel(f.locale));
        // Starts with the version as the value, and a pending update replaces it below. Without a
        // known version the text is just the prefix.
        SettingsRowSpec about = row(SettingsAction::showAbout, Kind::text, VeltoIcons::info,
                                    pick("About Tessaro", "关于泰萨罗"), std::nullopt,
                                    QStringLiteral("v ") + f.version.value_or(QString()));
        // The notice takes the place of the version number, and the highlight makes the row show
        // it in the accent colour with a dot in front.
        if (f.pendingUpdate) {
            about.value = pick("New version available", "发现新版本");
            about.highlight = true;
        }
        g.rows << about;
        g.rows << row(SettingsAction::openFeedback, Kind::chevron, VeltoIcons::mail,
                      pick("Send feedback", "反馈问题"),
                      pick("Tell us what to improve", "哪里不好用,告诉我们"));
        SettingsRowSpec crash =
            row(SettingsAction::toggleCrashReports, Kind::toggle, VeltoIcons::shield,
                pick("Send error reports automatically", "自动发送错误报告"));
        crash.toggle = f.crashReports;
        g.rows << crash;
        if (f.mobile) {
            g.rows << row(SettingsAction::replayTour, Kind::chevron, VeltoIcons::refresh,
                          pick("Replay feature tour", "重新查看功能导览"),
                          pick("See the Home and AI Access walkthrough again",
                               "再看一遍首页和 AI 授权中心的介绍"));
        }
        g.rows << row(SettingsAction::showPoster, Kind::chevron, VeltoIcons::reward,
                      pick("Recommend to a friend", "推荐给朋友"),
                      pick("Make a poster to share", "生成海报,分享给朋友"));
        groups << g;
    }
    return groups;
}

// The switch has no default case, so a compiler that checks enum switches can point out a mode
// added later. The return at the end covers values outside the enum.
QString themeModeLabel(const AppLocalizations& l10n, ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system:
            return l10n.pick("Follow system", "跟随系统");
        case ThemeMode::light:
            return l10n.pick("Light", "浅色");
        case ThemeMode::dark:
            return l10n.pick("Dark", "深色");
    }
    return {};
}

// The names are written in their own language and do not depend on the current one, so users can
// find theirs in an interface they cannot read. Anything other than en gets the Chinese name.
QString appLocaleLabel(AppLocale locale) {
    return locale == AppLocale::en ? QStringLiteral("English") : QStringLiteral("简体中文");
}

// Zero and negative values both mean off. In English, 30 gives "30 sec".
QString clipboardSecondsLabel(const AppLocalizations& l10n, int seconds) {
    if (seconds <= 0)
        return l10n.pick("Off", "关闭");
    return QString::number(seconds) + l10n.pick(" sec", " 秒");
}

// Compares a glyph string with what was registered, first as it stands and then spelled out in
// words. A Shift glyph, a Command glyph and K become "Shift+Super+K".
bool sameHotkey(const QString& glyph, const QString& registered) {
    if (glyph == registered)
        return true;
    // The host here names the keys it grabbed ("Ctrl+Alt+Super+O" for "⌃⌥⌘O"): Command is the
    // Super key, Option the Alt key.
    QString named;
    // Modifiers are replaced one by one and other characters are copied. The words keep the order
    // of the glyphs and the comparison is exact, so a name with the same keys in another order
    // does not match.
    for (const QChar c : glyph) {
        if (c == QChar(0x2318))
            named += QStringLiteral("Super+");
        else if (c == QChar(0x21E7))
            named += QStringLiteral("Shift+");
        else if (c == QChar(0x2303))
            named += QStringLiteral("Ctrl+");
        else if (c == QChar(0x2325))
            named += QStringLiteral("Alt+");
        else
            named += c;
    }
    return named == registered;
}

// Answers a subtitle only when the registered hotkey tells more than the chosen glyph in the row's
// value. No registration gives none, the automatic choice names the hotkey in effect, and a fixed
// choice gives a warning if something else was registered.
std::optional<QString> hotkeyEffectiveSub(const AppLocalizations& l10n, HotkeyChoice choice,
                                          const std::optional<QString>& registered) {
    if (!registered)
        return std::nullopt;
    if (choice == HotkeyChoice::autoChoice)
        return l10n.pick("In effect: ", "当前生效:") + *registered;
    // Compared through sameHotkey, since a plain comparison would warn about a hotkey that is
    // registered correctly but spelled in words.
    if (!sameHotkey(hotkeyChoiceGlyph(choice), *registered))
        return l10n.pick("⚠ Taken by another app — using ", "⚠ 已被占用,使用 ") + *registered;
    return std::nullopt;
}

// Maps stored provider ids to display names. An unknown id is returned unchanged, so a new
// provider still shows something, and a missing one gives the word for unknown.
QString syncProviderLabel(const AppLocalizations& l10n, const std::optional<QString>& provider) {
    if (!provider)
        return l10n.pick("Unknown", "未知");
    const QString& p = *provider;
    if (p == QLatin1String("local_folder"))
        return l10n.pick("Local folder", "本地文件夹");
    if (p == QLatin1String("webdav"))
        return QStringLiteral("WebDAV");
    if (p == QLatin1String("icloud"))
        return QStringLiteral("iCloud Drive");
    if (p == QLatin1String("dropbox"))
        return QStringLiteral("Dropbox");
    // Both ids are shown to the user under one name.
    if (p == QLatin1String("lan") || p == QLatin1String("lan_share"))
        return l10n.pick("Sync with my other devices", "和我的其他设备同步");
    return p;
}

// Puts the line together from left to right: enabled, provider, then state and age. The checks go
// from least to most known: without a status it is loading, and an unconfigured one ends before
// the provider is read.
QString syncRowSub(const AppLocalizations& l10n, const std::optional<SyncStatus>& status,
                   const QDateTime& now) {
    if (!status)
        return l10n.pick("Loading…", "加载中…");
    if (!status->configured)
        return l10n.pick("Disabled · This device only", "未启用 · 仅本机");
    const QString base =
        l10n.pick("Enabled · ", "已启用 · ") + syncProviderLabel(l10n, status->provider);
    const SyncState state = syncStateOf(status);
    const std::optional<QString> ago = syncAgoLabel(l10n, sinceLastSuccess(status, now));
    const QString dot = QStringLiteral(" · ");
    // The normal state gets no badge, just the age if there is one. A synced WebDAV vault without
    // a known last success reads "Enabled · WebDAV".
    if (state == SyncState::synced)
        return ago ? base + dot + *ago : base;
    QString badge = syncBadgeLabel(l10n, state, status);
    // In the other states the age is labelled as that of the last success, so it is not taken for
    // the time of the state shown in the badge.
    if (ago)
        badge += dot + l10n.pick("last synced ", "上次成功 ") + *ago;
    return base + dot + badge;
}

QString accountHeaderTitle(const AppLocalizations& l10n, const std::optional<VaultInfo>& info) {
    if (!info)
        return l10n.pick("Vault", "保险库");
    return vaultDisplayLabel(l10n, *info);
}

// Only English needs a separate singular. The loading note is appended and does not replace the
// count: 3 entries with vault information pending give "3 items · Loading…".
QString accountHeaderSubline(const AppLocalizations& l10n, bool vaultInfoPending, int liveCount) {
    QString line = l10n.isChinese() ? QString::number(liveCount) + QStringLiteral(" 个条目")
                                    : englishCount(liveCount, "1 item", " items");
    if (vaultInfoPending)
        line += QStringLiteral(" · ") + l10n.pick("Loading…", "加载中…");
    return line;
}

// The number after the v is the schema version of the vault, not the version of the application
// shown in the about row.
QString accountHeaderTooltip(const AppLocalizations& l10n, const VaultInfo& info) {
    return l10n.pick("ID: ", "ID:") + info.vaultIdShort() + QStringLiteral(" · v") +
           QString::number(info.schemaVersion);
}

// An option holds a label, an optional explanation, whether it is the current choice, and an
// integer. Here the integer is the enum value, which lets the receiver convert it back; the list
// position would not do, as the order is chosen for display.
QList<PickerOption> localeOptions(AppLocale current) {
    QList<PickerOption> out;
    for (const AppLocale l : {AppLocale::zh, AppLocale::en})
        out << PickerOption{appLocaleLabel(l), std::nullopt, l == current, int(l)};
    return out;
}

QList<PickerOption> themeOptions(const AppLocalizations& l10n, ThemeMode current) {
    QList<PickerOption> out;
    for (const ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        out << PickerOption{themeModeLabel(l10n, m), std::nullopt, m == current, int(m)};
    return out;
}

// Runs over the numeric values from 0 to ctrlOptCmdBackslash, so the enumerators have to be
// consecutive and that one has to stay last. One declared after it would be missing from the list.
QList<PickerOption> hotkeyOptions(const AppLocalizations& l10n, HotkeyChoice current) {
    QList<PickerOption> out;
    for (int i = 0; i <= int(HotkeyChoice::ctrlOptCmdBackslash); ++i) {
        const auto choice = HotkeyChoice(i);
        const QString sub =
            choice == HotkeyChoice::autoChoice
                ? l10n.pick("Falls back to the next candidate when another app has taken it",
                            "被其他 app 占用时自动 fallback 到下一个候选")
                : l10n.pick("Always use this hotkey (still falls back if it cannot be registered)",
                            "固定使用该热键(失败时仍 fallback)");
        out << PickerOption{hotkeyChoiceGlyph(choice), sub, choice == current, i};
    }
    return out;
}

// The integer of an option is the number of seconds itself, with 0 for off. If the current setting
// is not among these presets, say 45, no option is marked as selected.
QList<PickerOption> clipboardOptions(const AppLocalizations& l10n, int current) {
    QList<PickerOption> out;
    for (const int s : {0, 30, 60, 90, 180, 300}) {
        // Zero gets a longer label than the one clipboardSecondsLabel gives in the row, as the
        // picker has room to explain it.
        const QString label = s == 0 ? l10n.pick("Off (don't auto-clear)", "关闭(不自动清除)")
                                     : clipboardSecondsLabel(l10n, s);
        out << PickerOption{label, std::nullopt, s == current, s};
    }
    return out;
}

// The loop ends at never, which has to remain the last enumerator for the list to be complete.
QList<PickerOption> autoLockOptions(const AppLocalizations& l10n, AutoLockTimeout current) {
    QList<PickerOption> out;
    for (int i = 0; i <= int(AutoLockTimeout::never); ++i) {
        const auto t = AutoLockTimeout(i);
        out << PickerOption{autoLockTimeoutLabel(l10n, t), std::nullopt, t == current, i};
    }
    return out;
}

// Built like autoLockOptions and bound by the same rule on the order of its enum. The labels come
// from the function that also fills the row's value, so the two agree.
QList<PickerOption> masterIntervalOptions(const AppLocalizations& l10n,
                                          MasterPasswordInterval current) {
    QList<PickerOption> out;
    for (int i = 0; i <= int(MasterPasswordInterval::never); ++i) {
        const auto v = MasterPasswordInterval(i);
        out << PickerOption{masterPasswordIntervalLabel(l10n, v), std::nullopt, v == current, i};
    }
    return out;
}

}  // namespace tessaro::ui
