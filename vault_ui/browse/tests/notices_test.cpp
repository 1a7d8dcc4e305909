// Which notice the application shows, the get-started steps and the deleted vaults' texts:
// tables of cases over the pure rules.
#include <gtest/gtest.h>

#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/browse/deleted_vaults_section.h"
#include "vault_ui/browse/get_started_card.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {
// The rules take the language as an argument, so these two objects serve every test here and no
// window or installed locale is needed.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

// A missing minimum or announcement stays nullopt, which takes that notice out of the running, so
// a case can isolate the rule it is about.
AppConfig config(std::optional<QString> min, std::optional<Announcement> a = std::nullopt) {
    AppConfig c;
    c.minVersion = std::move(min);
    c.announcement = std::move(a);
    return c;
}
// Cases that pass {} instead get a default state, which yields no update notice.
UpdateState ready(QString version) {
    UpdateState s;
    s.phase = UpdatePhase::readyToInstall;
    s.availableVersion = std::move(version);
    return s;
}
// The text is fixed because no case depends on it. The id is matched against the dismissed one,
// the level decides the warning look and the url decides whether there is an action.
Announcement news(QString id, QString level, QString url) {
    return {std::move(id), QStringLiteral("Server maintenance tonight"), std::move(level),
            std::move(url)};
}
}  // namespace

// The order under test is minimum version, then ready update, then announcement. The first row
// offers all three at once, and later rows take the higher ones away.
TEST(AppNotice, FirstMatchWins) {
    using K = NoticeSpec::Kind;
    struct Case {
        const char* name;
        AppConfig config;
        // nullopt means the version is not known yet; even a minimum of 9.0 then shows nothing.
        std::optional<QString> running;
        UpdateState update;
        bool updateDismissed;
        // Only an equal id hides the announcement: "a1" hides a1, while "a0" leaves it showing.
        std::optional<QString> dismissedId;
        std::optional<K> kind;
    };
    const Announcement info = news("a1", "info", "https://example.org/news");
    // Versions compare part by part: 1.3.9 is below 1.4 because 3 < 4, while 1.10.0 is above 1.9
    // because 10 > 9, although as text it would sort lower.
    const std::vector<Case> cases = {
        {"below the minimum hides the rest", config("1.4", info), "1.3.9", ready("1.5"), false,
         std::nullopt, K::minVersion},
        {"parts compare as numbers",
         config("1.9", info),
         "1.10.0",
         {},
         false,
         std::nullopt,
         K::announcement},
        {"missing parts count as 0", config("1.4.0"), "1.4", {}, false, std::nullopt, std::nullopt},
        {"an unparsable version shows nothing",
         config("1.4"),
         "1.3-beta",
         {},
         false,
         std::nullopt,
         std::nullopt},
        {"running version not known yet",
         config("9.0"),
         std::nullopt,
         {},
         false,
         std::nullopt,
         std::nullopt},
        {"update ready before the announcement", config(std::nullopt, info), "1.0", ready("1.2"),
         false, std::nullopt, K::updateReady},
        {"closed update notice gives way", config(std::nullopt, info), "1.0", ready("1.2"), true,
         std::nullopt, K::announcement},
        {"dismissed announcement",
         config(std::nullopt, info),
         "1.0",
         {},
         false,
         "a1",
         std::nullopt},
        {"a new announcement shows again",
         config(std::nullopt, info),
         "1.0",
         {},
         false,
         "a0",
         K::announcement},
    };
    for (const Case& c : cases) {
        const auto spec =
            chooseAppNotice(en, c.config, c.running, c.update, c.updateDismissed, c.dismissedId);
        // Presence is compared first, so the kind is dereferenced below only when both sides hold
        // one.
        ASSERT_EQ(spec.has_value(), c.kind.has_value()) << c.name;
        if (spec) {
            EXPECT_EQ(spec->kind, *c.kind) << c.name;
        }
    }
}

TEST(AppNotice, TextsColoursAndActions) {
    const auto min = chooseAppNotice(en, config("2.1"), "2.0", {}, false, std::nullopt);
    ASSERT_TRUE(min);
    EXPECT_TRUE(min->warning);
    EXPECT_FALSE(min->closable);
    EXPECT_TRUE(min->text.contains("2.1"));
    EXPECT_EQ(min->action, "Update");

    // With an empty config, only the update can supply the notice.
    const auto upd = chooseAppNotice(zh, {}, "1.0", ready("1.2"), false, std::nullopt);
    ASSERT_TRUE(upd);
    EXPECT_EQ(upd->text, "泰萨罗 1.2 已在后台下载好,重启即可完成更新");
    EXPECT_EQ(upd->action, "立即重启");
    EXPECT_TRUE(upd->closable);

    const auto warn = chooseAppNotice(en, config(std::nullopt, news("w", "warning", "")), "1.0", {},
                                      false, std::nullopt);
    ASSERT_TRUE(warn);
    EXPECT_TRUE(warn->warning);
    EXPECT_FALSE(warn->action);  // no url: no action line and no reaction to taps
    EXPECT_FALSE(warn->tappable);
    // A level other than "warning", here "urgent", gets the plain look, and a non-empty url brings
    // the action.
    const auto other = chooseAppNotice(en, config(std::nullopt, news("i", "urgent", "https://x.y")),
                                       "1.0", {}, false, std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->warning);
    EXPECT_EQ(other->action, "Learn more");
    // The id travels with the notice; it is the value a later call compares with the dismissed id.
    EXPECT_EQ(other->announcementId, "i");
}

TEST(GetStarted, StepsAndProgress) {
    // The three flags become the done marks of the steps in the same order.
    const auto steps = getStartedSteps(en, true, true, false);
    // A fatal check, as the lines below index the list.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_TRUE(steps[0].done);
    EXPECT_TRUE(steps[1].done);
    EXPECT_FALSE(steps[2].done);
    EXPECT_EQ(steps[2].title, "Turn on Touch ID");
    EXPECT_EQ(steps[0].route, "/settings/import-export");
    EXPECT_EQ(getStartedProgress(en, 1), "1 step done");
    EXPECT_EQ(getStartedProgress(en, 2), "2 steps done");
    EXPECT_EQ(getStartedProgress(zh, 2), "已完成 2 项");
}

TEST(DeletedVaults, CountsDatesAndPurgeMessages) {
    DeletedVaultEntry e{"v2", "Work", QDateTime(QDate(2026, 3, 4), QTime(12, 0)), 0};
    EXPECT_EQ(deletedVaultDetail(en, e), "0 items · Mar 4");
    e.itemCount = 1;
    EXPECT_EQ(deletedVaultDetail(en, e), "1 item · Mar 4");
    // Only the count is checked here, not how the Chinese date is written.
    EXPECT_TRUE(deletedVaultDetail(zh, e).startsWith("1 个条目 · "));
    // At zero the message drops the item clause altogether instead of saying "0 items".
    EXPECT_EQ(purgeVaultMessage(en, 0),
              "This vault will be erased for good. This can't be undone.");
    EXPECT_EQ(purgeVaultMessage(en, 1),
              "This vault and its 1 item will be erased for good. This can't be undone.");
    EXPECT_EQ(purgeVaultMessage(en, 5),
              "This vault and its 5 items will be erased for good. This can't be undone.");
    EXPECT_EQ(purgeVaultMessage(zh, 1), "这个保险库和里面的 1 个条目会被彻底抹掉,无法恢复。");
}

// A narrow row breaks the detail only between its parts: whatever the width, each line is made
// of whole parts (the Chinese date "3月4日" never splits into "3月" and "4日").
TEST(DeletedVaults, TheDetailBreaksOnlyBetweenItsParts) {
    const DeletedVaultEntry e{"v2", "Work", QDateTime(QDate(2026, 12, 16), QTime(12, 0)), 10};
    const VeltoTextStyle style = VeltoText::rowSubtitle(VeltoColorScheme::light()).withSize(12);
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (const AppLocalizations* l10n :
         {static_cast<const AppLocalizations*>(&en), static_cast<const AppLocalizations*>(&zh)}) {
        const QString detail = deletedVaultDetail(*l10n, e);
        SCOPED_TRACE(detail.toStdString());
        const QStringList parts = detail.split(QStringLiteral(" · "));
        ASSERT_EQ(parts.size(), 2);
        // Parts are measured through the same unbrokenParts and style as the whole, so the widths
        // are comparable.
        const auto width = [&](const QString& text) {
            return VeltoTextBlock(unbrokenParts(text), style).naturalWidth();
        };
        const VeltoTextBlock block(unbrokenParts(detail), style);
        // Wider than each part but narrower than the whole: two lines, the second one the date.
        for (qreal w = std::max(width(parts[0] + " ·"), width(parts[1])) + 1;
             w < block.naturalWidth(); w += 2) {
            const auto laid = block.layout(w);
            EXPECT_EQ(laid.lineCount, 2) << w;
            // A last line as wide as the date alone shows that the break fell at the separator: a
            // split date would leave a narrower line. Half a unit allows for rounding.
            EXPECT_NEAR(laid.lastLineWidth, width(parts[1]), 0.5) << w;
        }
        // One unit beyond the natural width keeps rounding from forcing a wrap.
        EXPECT_EQ(block.layout(block.naturalWidth() + 1).lineCount, 1);
    }
}
