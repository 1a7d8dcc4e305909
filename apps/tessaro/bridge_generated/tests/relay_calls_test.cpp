// The relay calls' bytes against a scripted fake core.

#include <gtest/gtest.h>

#include "apps/tessaro/bridge_generated/api/relay.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/fake_core/fake_core.h"
#include "testing/task_wait/await_task.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using fake_core::Bytes;
using wire::encoded;

// Puts the relay functions in front of a scripted core. Tests set a reply by function number
// before the call and compare the request bytes after it; the scope is declared last so that it
// ends before its bridge.
class RelayCalls : public ::testing::Test {
protected:
    void SetUp() override { awaitTask(bridge.init(library)); }
    void answer(int32_t number, Bytes payload) {
        core.script(number,
                    [payload](const fake_core::Call&) { return fake_core::result(payload); });
    }
    Bytes lastRequest() { return core.calls().back().request; }

    fake_core::FakeCore core;
    CoreLibrary library{QStringLiteral("the fake core"), &fake_core::FakeCore::lookup};
    VeltoBridge bridge;
    VeltoBridge::Scope scope{bridge};
};

// Sets part of the fields; the others keep their defaults and still take up bytes in
// kGithubRequest.
RelayRequestDto githubRequest() {
    RelayRequestDto r;
    r.id = "r1";
    r.client = "cli";
    r.clientVerified = true;
    r.action = "get";
    r.target = "GitHub";
    r.expiresAt = 1;
    return r;
}

// Texts are a 32-bit byte count and the characters, so "r1" is 2, 0, 0, 0, 'r', '1'. The 1
// straight after "cli" is clientVerified.
const Bytes kGithubRequest{2,   2, 0, 0, 0,   'r', '1', 3, 0, 0, 0, 'c', 'l', 'i', 1,   0,
                           3,   0, 0, 0, 'g', 'e', 't', 6, 0, 0, 0, 'G', 'i', 't', 'H', 'u',
                           'b', 0, 0, 0, 0,   0,   0,   1, 0, 0, 0, 0,   0,   0,   0,   0};

TEST_F(RelayCalls, RequestsAndAnswersAreWrittenInWireOrder) {
    EXPECT_EQ(encoded(githubRequest()), kGithubRequest);

    answer(121, encoded(QString("envelope")));
    EXPECT_EQ(awaitTask(relay::relayAnswerGrant(githubRequest(), 0)), "envelope");
    EXPECT_EQ(core.calls().back().function, 121);
    Bytes once = kGithubRequest;
    // The second argument, 0, follows the record as four bytes.
    once.insert(once.end(), {0, 0, 0, 0});
    EXPECT_EQ(lastRequest(), once);

    answer(136, {});
    awaitTask(relay::relayPutAnswer("r1", QString("e")));
    // Two zero bytes that the caller does not supply stand between the id and the optional text,
    // whose 1 means present.
    EXPECT_EQ(lastRequest(), (Bytes{2, 0, 0, 0, 'r', '1', 0, 0, 1, 1, 0, 0, 0, 'e'}));

    // No status and no pending request are answers, not failures.
    answer(126, {0});
    EXPECT_EQ(awaitTask(relay::relayDesktopStatus("r1")), std::nullopt);
    answer(134, {0});
    EXPECT_EQ(awaitTask(relay::relayPending("r1")), std::nullopt);

    answer(125, {});
    awaitTask(relay::relayDesktopStart("https://a/api", "t", "s", "k", "r1"));
    // Five texts, each with a four-byte count: 20 + 13 + 1 + 1 + 1 + 2 = 38 bytes.
    EXPECT_EQ(lastRequest().size(), 4u + 13 + 4 + 1 + 4 + 1 + 4 + 1 + 4 + 2);
}

TEST_F(RelayCalls, ALogRowWithoutItemsCarriesOneAbsentByte) {
    RelayLogDto row;
    row.at = 5;
    row.outcome = "answered";
    row.endReason = "merged";
    const Bytes bytes = encoded(row);
    // ... | device absent | items absent | endReason present "merged"
    const Bytes tail{0, 0, 1, 6, 0, 0, 0, 'm', 'e', 'r', 'g', 'e', 'd'};
    // Without this check, a shorter encoding would make end() - tail.size() point before the start
    // of the vector.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Bytes(bytes.end() - tail.size(), bytes.end()), tail);
    answer(124, encoded(QList<RelayLogDto>{row}));
    // Sends the same row back as a reply, so the absent items must also decode to an equal row.
    EXPECT_EQ(awaitTask(relay::relayDesktopHistory()), QList<RelayLogDto>{row});
}

}  // namespace
