// The list rows' entrance, frame by frame on a given clock: the stagger of the first twelve
// entries, the ease-out fade and rise, and that an id enters once only.
#include <gtest/gtest.h>

#include "vault_ui/browse/row_fade_in.h"

using tessaro::ui::RowFadeIn;

TEST(RowFadeIn, RowsEnterOnceStaggeredByTheirIndex) {
    RowFadeIn fade(nullptr);
    struct Case {
        const char* id;
        int index;
        qint64 firstSeen, at;
        qreal opacity, shift;
    };
    // Ease-out cubic at half time is 1 - 0.5^3 = 0.875.
    const Case cases[] = {
        {"first", 0, 1000, 1000, 0, 0.08},      // starts hidden, 8 % lower
        {"first", 0, 1000, 1120, 0.875, 0.01},  // half way
        {"first", 0, 1000, 1240, 1, 0},         // done
        {"fourth", 3, 1000, 1090, 0, 0.08},     // waits 3 × 30 ms
        {"fourth", 3, 1000, 1210, 0.875, 0.01},
        {"thirteenth", 12, 1000, 1120, 0.875, 0.01},  // no wait from entry 12 on
    };
    for (const Case& c : cases) {
        fade.frame(QString::fromLatin1(c.id), c.index, c.firstSeen);
        const RowFadeIn::Frame f = fade.frame(QString::fromLatin1(c.id), c.index, c.at);
        EXPECT_NEAR(f.opacity, c.opacity, 1e-6) << c.id << " at " << c.at;
        EXPECT_NEAR(f.shift, c.shift, 1e-6) << c.id << " at " << c.at;
    }
    EXPECT_TRUE(fade.isEntering(1200));
    EXPECT_FALSE(fade.isEntering(1400));
    // Listed again later, in another place: it shows at once.
    const RowFadeIn::Frame again = fade.frame(QStringLiteral("first"), 5, 9000);
    EXPECT_EQ(again.opacity, 1);
    EXPECT_EQ(again.shift, 0);
}
