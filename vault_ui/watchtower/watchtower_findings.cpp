/*
 * Turns a watchtower finding into what the user sees and where a tap leads. Small switch functions
 * map severity and kind to a rank, icon, tone, button label and sidebar section, each with a plain
 * fallback for kinds it doesn't single out. FindingRow combines them once, in its constructor: it
 * stores the rebuilt sentence, builds the tile, texts and button, and keeps a copy of the finding
 * for the tap. The tap runs openFinding, which writes the selection into shared providers and only
 * then navigates. Expiring findings are the special case throughout, since their label and their
 * target both depend on the item's reminder due date.
 */
#include "vault_ui/watchtower/watchtower_findings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

// Weights are compared before kind priorities in topFindings, so only their order matters, not
// their size. Info, and a value outside the enumerators, leaves the switch and gets 1. With no
// default label, a compiler that checks enum switches can point out a newly added severity.
int severityWeight(WatchtowerSeverity severity) {
    switch (severity) {
        case WatchtowerSeverity::critical:
            return 3;
        case WatchtowerSeverity::warning:
            return 2;
        case WatchtowerSeverity::info:
            break;
    }
    return 1;
}

// Breaks ties between findings of equal severity. The values of the named kinds are distinct, so
// two findings share a rank only when both severity and kind match, and unknown comes after every
// named kind.
int kindPriority(WatchtowerFindingKind kind) {
    switch (kind) {
        case WatchtowerFindingKind::pwnedPassword:
            return 7;
        case WatchtowerFindingKind::weakPassword:
            return 6;
        case WatchtowerFindingKind::reusedPassword:
            return 5;
        case WatchtowerFindingKind::missingTotp:
            return 4;
        case WatchtowerFindingKind::expiringSoon:
            return 3;
        case WatchtowerFindingKind::insecureWebsite:
            return 2;
        case WatchtowerFindingKind::oldPassword:
            return 1;
        case WatchtowerFindingKind::unknown:
            break;
    }
    return 0;
}

QList<WatchtowerFinding> topFindings(const WatchtowerReport& report) {
    QList<WatchtowerFinding> out = report.findings;
    // Pairs compare by their first member, then by the second. A critical finding of unknown kind
    // ranks (3, 0) and still comes before a warning about a pwned password at (2, 7).
    const auto rank = [](const WatchtowerFinding& f) {
        return std::pair(severityWeight(f.severity), kindPriority(f.kind));
    };
    // Only the first few are kept: a partial sort is enough however long the report is.
    const qsizetype keep = std::min<qsizetype>(kRecommendedFindings, out.size());
    // The greater-than puts the highest rank first. With 20 findings keep is 8 and only those 8
    // places are ordered; with 3 findings keep is 3 and the whole list is sorted. The order among
    // findings of equal rank is unspecified, so callers can't rely on the report's order there.
    std::partial_sort(out.begin(), out.begin() + keep, out.end(),
                      [&](const auto& a, const auto& b) { return rank(a) > rank(b); });
    // The tail is in no useful order after the partial sort, so it has to be cut off before the
    // list is returned.
    out.resize(keep);
    return out;
}

// Splits the title into the quoted name and the clause after it, then picks a sentence by kind and
// puts the name and number back in. For a reusedPassword finding titled 「Mail」与 2 个其他条目共用同一密码, the
// name is Mail and the number 2, giving “Mail” shares its password with 2 other items in English.
// Wherever a needed part is absent, the title is returned unchanged, so the row never shows a
// sentence with a gap.
QString watchtowerFindingText(const AppLocalizations& l10n, const WatchtowerFinding& finding) {
    // The first group is greedy, so the name runs to the last closing bracket in the message:
    // 「a」b」 followed by a clause yields the name a」b. The dot also matches line breaks, so a name
    // that contains one is still recognised. Both patterns are static and are built once, on the
    // first call.
    static const QRegularExpression form(QStringLiteral("^「(.*)」(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QString& message = finding.title;
    const QRegularExpressionMatch m = form.match(message);
    if (!m.hasMatch())
        return message;
    const QString name = m.captured(1);
    const QString rest = m.captured(2);
    // Searched in the clause only, so digits in the item's name, as in 「Router 5」, are never taken
    // for the count. Only the first run of digits is used, and it stays text, with no conversion
    // that could overflow.
    const QRegularExpressionMatch number = digits.match(rest);
    const std::optional<QString> n =
        number.hasMatch() ? std::optional<QString>(number.captured(0)) : std::nullopt;
    const bool zh = l10n.isChinese();
    const QString quoted = zh ? QStringLiteral("「") + name + QStringLiteral("」")
                              : QStringLiteral("“") + name + QStringLiteral("”");
    const auto pick = [zh](const QString& en, const QString& cn) { return zh ? cn : en; };
    switch (finding.kind) {
        case WatchtowerFindingKind::weakPassword:
            return quoted +
                   pick(QStringLiteral(" has a weak password"), QStringLiteral("密码强度过低"));
        case WatchtowerFindingKind::reusedPassword:
            // Without a number this sentence can't be formed; the break leads to the unchanged
            // title at the end. The other cases that need a number do the same.
            if (!n)
                break;
            return zh ? quoted + QStringLiteral("与 ") + *n +
                            QStringLiteral(" 个其他条目共用同一密码")
                      : quoted + QStringLiteral(" shares its password with ") + *n +
                            QStringLiteral(" other items");
        case WatchtowerFindingKind::pwnedPassword:
            if (!n)
                break;
            return zh ? quoted + QStringLiteral("的密码已在已知数据泄露中出现 ") + *n +
                            QStringLiteral(" 次")
                      : QStringLiteral("The password for ") + quoted +
                            QStringLiteral(" has appeared in known data breaches ") + *n +
                            QStringLiteral(" times");
        case WatchtowerFindingKind::insecureWebsite:
            if (!n)
                break;
            return zh ? quoted + QStringLiteral("关联 ") + *n + QStringLiteral(" 个 HTTP 网站")
                      : quoted + QStringLiteral(" links to ") + *n +
                            QStringLiteral(" HTTP websites");
        case WatchtowerFindingKind::missingTotp:
            return quoted + pick(QStringLiteral(" supports 2FA but it isn't enabled"),
                                 QStringLiteral("支持 2FA 但尚未启用"));
        case WatchtowerFindingKind::expiringSoon:
            // Checked before the number, so a clause that says the item has expired wins even if
            // it also holds digits. The marker is the core's Chinese wording and must be matched
            // as such in either window language; changing it there would send expired items on to
            // the "within days" sentence or the raw title.
            if (rest.contains(QStringLiteral("已过期")))
                return quoted + pick(QStringLiteral(" has expired"), QStringLiteral("已过期"));
            if (!n)
                break;
            return zh ? quoted + QStringLiteral("将在 ") + *n + QStringLiteral(" 天内过期")
                      : quoted + QStringLiteral(" expires within ") + *n + QStringLiteral(" days");
        case WatchtowerFindingKind::oldPassword:
            // Unlike the other sentences with a number, this one has a wording without it, so a
            // missing number doesn't fall back to the raw title.
            if (n) {
                return zh ? quoted + QStringLiteral("的密码 ") + *n +
                                QStringLiteral(" 年以上未更换")
                          : QStringLiteral("The password for ") + quoted +
                                QStringLiteral(" hasn't been changed in ") + *n +
                                QStringLiteral("+ years");
            }
            return zh ? quoted + QStringLiteral("的密码长期未更换")
                      : QStringLiteral("The password for ") + quoted +
                            QStringLiteral(" hasn't been changed in a long time");
        case WatchtowerFindingKind::unknown:
            break;
    }
    return message;
}

VeltoIcons findingIcon(WatchtowerFindingKind kind) {
    switch (kind) {
        case WatchtowerFindingKind::weakPassword:
            return VeltoIcons::weakKey;
        case WatchtowerFindingKind::reusedPassword:
            return VeltoIcons::duplicate;
        case WatchtowerFindingKind::pwnedPassword:
            return VeltoIcons::breach;
        case WatchtowerFindingKind::missingTotp:
            return VeltoIcons::twofa;
        case WatchtowerFindingKind::expiringSoon:
            return VeltoIcons::expire;
        case WatchtowerFindingKind::oldPassword:
            return VeltoIcons::refresh;
        case WatchtowerFindingKind::insecureWebsite:
        case WatchtowerFindingKind::unknown:
            break;
    }
    return VeltoIcons::shield;
}

// Severity decides first: a missing two-factor finding gets the primary tone only at info level
// and shows as warning or danger when it is rated higher. Danger comes from critical severity
// alone, which FindingRow relies on when it styles its button.
StatTone findingTone(const WatchtowerFinding& finding) {
    switch (finding.severity) {
        case WatchtowerSeverity::critical:
            return StatTone::danger;
        case WatchtowerSeverity::warning:
            return StatTone::warning;
        case WatchtowerSeverity::info:
            break;
    }
    return finding.kind == WatchtowerFindingKind::missingTotp ? StatTone::primary
                                                              : StatTone::neutral;
}

// The coloured tones use one scheme colour twice, faint as the fill and at full strength for the
// icon, while neutral takes two separate scheme colours. The result follows the order of
// FindingToneColors: fill, then foreground.
FindingToneColors findingToneColors(const VeltoColorScheme& c, StatTone tone) {
    switch (tone) {
        case StatTone::primary:
            return {veltoWithAlpha(c.accent, 0.12), c.accent};
        case StatTone::warning:
            return {veltoWithAlpha(c.warning, 0.14), c.warning};
        case StatTone::danger:
            return {veltoWithAlpha(c.danger, 0.12), c.danger};
        case StatTone::success:
            return {veltoWithAlpha(c.success, 0.12), c.success};
        case StatTone::neutral:
            break;
    }
    return {c.surfaceMuted, c.textSecondary};
}

// The due date flag matters only for expiringSoon; callers may pass false for the other kinds, as
// FindingRow does.
QString findingCallToAction(const AppLocalizations& l, WatchtowerFindingKind kind,
                            bool hasReminderDueDate) {
    switch (kind) {
        case WatchtowerFindingKind::weakPassword:
        case WatchtowerFindingKind::oldPassword:
            return l.pick("Update password", "更新密码");
        case WatchtowerFindingKind::reusedPassword:
            return l.pick("View list", "查看列表");
        case WatchtowerFindingKind::pwnedPassword:
            return l.pick("Change now", "立即修改");
        case WatchtowerFindingKind::insecureWebsite:
            return l.pick("Switch to HTTPS", "改 HTTPS");
        case WatchtowerFindingKind::missingTotp:
            return l.pick("Enable 2FA", "开启 2FA");
        case WatchtowerFindingKind::expiringSoon:
            return hasReminderDueDate ? l.pick("Update", "去更新")
                                      : l.pick("Set reminder", "设置提醒");
        case WatchtowerFindingKind::unknown:
            break;
    }
    return l.pick("View details", "查看详情");
}

// Kinds without a list of their own, such as old passwords and plain HTTP sites, lead to the full
// list, where the item can still be selected.
SidebarSection findingSection(WatchtowerFindingKind kind) {
    switch (kind) {
        case WatchtowerFindingKind::weakPassword:
            return SidebarSection::weak;
        case WatchtowerFindingKind::reusedPassword:
            return SidebarSection::reused;
        case WatchtowerFindingKind::pwnedPassword:
            return SidebarSection::pwned;
        case WatchtowerFindingKind::missingTotp:
            return SidebarSection::noTwoFactor;
        case WatchtowerFindingKind::expiringSoon:
            return SidebarSection::expiring;
        case WatchtowerFindingKind::insecureWebsite:
        case WatchtowerFindingKind::oldPassword:
        case WatchtowerFindingKind::unknown:
            break;
    }
    return SidebarSection::all;
}

// An item the vault service doesn't return counts as having no due date, so its label is "Set
// reminder" and focusExpiringItem takes the reminder branch.
bool findingHasReminderDueDate(state::ProviderContainer& ref, const QString& itemId) {
    const std::optional<VaultItem> item = ref.notifier(vaultServiceProvider)->get(itemId);
    return item && item->reminderDueAt.has_value();
}

// Sets exactly one of the two focus providers and leaves the other as it was. It doesn't open the
// editor; openFinding does that by setting editingItemIdProvider afterwards.
void focusExpiringItem(state::ProviderContainer& ref, const QString& itemId) {
    const auto id = std::optional<QString>(itemId);
    if (findingHasReminderDueDate(ref, itemId))
        ref.set(expiryFocusItemProvider, id);
    else
        ref.set(reminderFocusItemProvider, id);
}

// All providers are written before the navigation, so the section, the item and the editor's focus
// are already in place when go runs. For other kinds the editing and focus providers are left
// untouched.
void openFinding(state::ProviderContainer& ref, const WatchtowerFinding& finding) {
    ref.set(sidebarSelectionProvider, SidebarSelection::of(findingSection(finding.kind)));
    ref.set(selectedItemIdProvider, std::optional<QString>(finding.itemId));
    if (finding.kind == WatchtowerFindingKind::expiringSoon) {
        focusExpiringItem(ref, finding.itemId);
        ref.set(editingItemIdProvider, std::optional<QString>(finding.itemId));
    }
    ref.read(navigationProvider)->go(QStringLiteral("/"));
}

// ---- the row

namespace {

// The kind's icon on the tone's fill, 36 square.
class FindingTile final : public QWidget {
public:
    FindingTile(VeltoIcons icon, StatTone tone, QWidget* parent)
        : QWidget(parent), _icon(icon), _tone(tone) {
        // The radius, icon position and icon size in paintEvent are written for this fixed size,
        // 18 being half of 36; change them together.
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up on each paint rather than stored, so a repaint uses the colour scheme in force
        // at that moment.
        const FindingToneColors colors = findingToneColors(velto(this), _tone);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.fill);
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        paintVeltoIcon(&p, _icon, QPointF(18, 18), 18, colors.foreground);
    }

private:
    VeltoIcons _icon;
    StatTone _tone;
};

}  // namespace

// Text, tone and label are worked out once here, so a change of language or of the item needs a
// new row. The finding is moved into the member, so the parameter must not be read after the
// initialiser list. The container is held by reference and must outlive the row, because the
// button uses it on every tap.
FindingRow::FindingRow(state::ProviderContainer& ref, WatchtowerFinding finding, bool isLast,
                       QWidget* parent)
    : QWidget(parent), _ref(ref), _finding(std::move(finding)), _isLast(isLast) {
    setObjectName(QStringLiteral("findingRow"));
    const AppLocalizations& l = AppLocalizations::of(parent ? parent : this);
    _sentence = watchtowerFindingText(l, _finding);
    const StatTone tone = findingTone(_finding);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(12);
    row->addWidget(new FindingTile(findingIcon(_finding.kind), tone, this), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(this);
    auto* col = new QVBoxLayout(texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* title = new VeltoLabel(_sentence, &VeltoText::rowTitle, texts);
    title->setObjectName(QStringLiteral("findingText"));
    col->addWidget(title);
    // An absent detail and an empty one are treated alike: no label is made, so the sentence
    // doesn't get an empty line and its spacing below it.
    if (_finding.detail && !_finding.detail->isEmpty()) {
        auto* detail = new VeltoLabel(*_finding.detail, &VeltoText::rowSubtitle, texts);
        detail->setObjectName(QStringLiteral("findingDetail"));
        col->addWidget(detail);
    }
    // The texts hold the only stretch factor, so they take the spare width while the tile and the
    // button have none.
    row->addWidget(texts, 1, Qt::AlignVCenter);
    // The kind is tested first, so the vault lookup runs only for expiring findings. This value
    // fixes the label; openFinding looks the item up again when tapped.
    const bool hasDueDate = _finding.kind == WatchtowerFindingKind::expiringSoon &&
                            findingHasReminderDueDate(ref, _finding.itemId);
    VeltoButtonOptions o;
    o.size = VeltoButtonSize::sm;
    o.trailingIcon = VeltoIcons::chevronRight;
    o.variant =
        tone == StatTone::danger ? VeltoButtonVariant::primary : VeltoButtonVariant::secondary;
    o.destructive = tone == StatTone::danger;
    const QString cta = findingCallToAction(l, _finding.kind, hasDueDate);
    _action = new VeltoButton(
        cta, [this] { openFinding(_ref, _finding); }, o, this);
    _action->setObjectName(QStringLiteral("findingAction"));
    // Several rows can carry the same label, so the sentence is added to tell their buttons apart
    // for assistive technology.
    _action->setAccessibleName(cta + QStringLiteral(": ") + _sentence);
    row->addWidget(_action, 0, Qt::AlignVCenter);
}

// Draws the line between rows in the last pixel of the height, at y 59 for a row 60 high. That
// lies inside the 12 pixel bottom margin, clear of the contents. The last row has nothing below it
// to separate.
void FindingRow::paintEvent(QPaintEvent*) {
    if (_isLast)
        return;
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), velto(this).separator);
}

}  // namespace tessaro::ui
