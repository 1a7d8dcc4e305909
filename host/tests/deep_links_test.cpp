// Which tessaro:// links the desktop takes, and the form App receives them in.
#include <gtest/gtest.h>

#include "host/deep_links.h"

using tessaro::host::acceptLink;

namespace {

// One link and the exact text App must receive. `wake` and `remote` matter only for accepted
// links; a null `remote` stands for none.
struct Case {
    const char* link;
    const char* delivered;  // nullptr: refused
    bool wake = false;
    const char* remote = nullptr;
};

TEST(DeepLinks, OnlyTheKnownFormsPassAndOnlyTheirKnownKeys) {
    // The rows cover dropping as well as refusing. From the mcp link `client` and `request` are
    // removed while `source` and `remote` stay; a remote of two encoded spaces is dropped but the
    // link still wakes; a remote that decodes to "a;b" refuses the whole link.
    const std::vector<Case> cases{
        {"tessaro://unlock", "tessaro://unlock"},
        {"TESSARO://unlock", "tessaro://unlock"},
        {"tessaro://unlock?source=mcp&client=Evil%20Corp&request=approve%20everything&remote=r-1",
         "tessaro://unlock?source=mcp&remote=r-1", true, "r-1"},
        {"tessaro://unlock?source=mcp&remote=%20%20", "tessaro://unlock?source=mcp", true},
        {"tessaro://unlock?remote=a%3Bb", nullptr},
        {"tessaro://create?host=example.com&title=My%20Site&x=1",
         "tessaro://create?host=example.com&title=My%20Site"},
        {"tessaro://oauth/dropbox?code=X&state=Y", "tessaro://oauth/dropbox?code=X&state=Y"},
        {"tessaro://oauth", "tessaro://oauth"},
        {"tessaro://oauth/Drop%20box?code=X", nullptr},
        {"tessaro://intent/lock", "tessaro://intent/lock"},
        {"tessaro://intent/ai-center", "tessaro://intent/ai-center"},
        {"tessaro://intent/format-disk", nullptr},
        {"tessaro://intent", nullptr},
        {"tessaro:///unlock", "tessaro://unlock"},
        {"tessaro://user@unlock", nullptr},
        {"tessaro://unlock:8080", nullptr},
        {"tessaro://evil", nullptr},
        {"https://unlock", nullptr},
        {"tessaro://unlock/extra", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        QString why;
        const auto link = acceptLink(QString::fromUtf8(c.link), &why);
        if (c.delivered == nullptr) {
            EXPECT_FALSE(link.has_value());
            // A refusal must also say why.
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        ASSERT_TRUE(link.has_value()) << why.toStdString();
        EXPECT_EQ(link->url.toStdString(), c.delivered);
        EXPECT_EQ(link->wake, c.wake);
        // No remote and an empty one both compare as "", so this check does not tell them apart.
        EXPECT_EQ(link->remote.value_or(QString()).toStdString(), c.remote ? c.remote : "");
    }
}

TEST(DeepLinks, AnOverlongLinkIsRefused) {
    EXPECT_FALSE(
        acceptLink(QStringLiteral("tessaro://create?title=") + QString(9000, QLatin1Char('a'))));
    // The fixed part is 23 characters, so links of 9023 and 3023 characters are refused and one of
    // 2023 passes; the limit lies somewhere between the last two.
    EXPECT_FALSE(
        acceptLink(QStringLiteral("tessaro://create?title=") + QString(3000, QLatin1Char('a'))));
    EXPECT_TRUE(
        acceptLink(QStringLiteral("tessaro://create?title=") + QString(2000, QLatin1Char('a'))));
}

}  // namespace
