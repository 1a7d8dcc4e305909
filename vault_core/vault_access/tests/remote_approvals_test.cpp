// The approvals of locked reads on the phone, as the socket server opens them and the relay
// settles them: each is settled once, by the first answer, and read once by the poll; one
// that nobody can be asked for is not kept; one that runs out lapses.

#include "vault_core/vault_access/remote_approvals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace core::vault_access {
namespace {

using ordered = nlohmann::ordered_json;
using Poll = std::variant<ordered, std::string>;

constexpr int64_t kValidity = 600'000;

// What the poll answers: the phone's reply record, or one of the codes.
Poll record(ordered data) {
    return Poll(std::in_place_type<ordered>, std::move(data));
}
Poll code(std::string text) {
    return Poll(std::in_place_type<std::string>, std::move(text));
}

struct Approvals {
    int64_t now = 1'000'000;
    RemoteApprovals approvals{[this] { return now; }, kValidity};
    std::vector<RemoteApprovalRequest> sent;
    bool take = true;

    Approvals() {
        approvals.setRouter([this](const RemoteApprovalRequest& r) {
            sent.push_back(r);
            return take;
        });
    }

    std::string open(const std::string& key) {
        RemoteApprovalRequest request;
        request.detail = "tessaro wants to read “op://GitHub/password”";
        const auto pending = approvals.open(key, request);
        EXPECT_TRUE(pending && !pending->again);
        return pending ? pending->id : std::string();
    }
};

TEST(RemoteApprovals, TheFirstAnswerSettlesItAndThePollReadsItOnce) {
    const ordered reply = {{"value", "from-phone"}};
    const struct {
        const char* name;
        std::function<void(RemoteApprovals&, const std::string& id)> settle;
        Poll poll;
    } cases[] = {
        {"the phone's reply", [&](auto& a, const auto& id) { a.answer(id, reply); }, record(reply)},
        {"allowed", [](auto& a, const auto& id) { a.resolve(id, true); }, code("remote_granted")},
        {"denied", [](auto& a, const auto& id) { a.resolve(id, false); }, code("remote_denied")},
        {"failed", [](auto& a, const auto& id) { a.fail(id, "relay_unauthenticated: x"); },
         code("relay_unauthenticated: x")},
        {"unlocked here", [](auto& a, const auto&) { a.grantAllPending(); },
         code("remote_granted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Approvals a;
        const std::string id = a.open("peer+request");
        EXPECT_TRUE(a.approvals.isPending(id));
        EXPECT_EQ(a.approvals.poll(id), code("remote_pending"));
        c.settle(a.approvals, id);
        EXPECT_FALSE(a.approvals.isPending(id));
        // Later answers change nothing.
        a.approvals.resolve(id, false);
        a.approvals.answer(id, ordered{{"value", "later"}});
        a.approvals.fail(id, "remote_expired");
        EXPECT_EQ(a.approvals.poll(id), c.poll);
        EXPECT_EQ(a.approvals.poll(id), code("remote_expired"));
    }
}

TEST(RemoteApprovals, OneRequestIsAskedOnceUntilItIsSettledOrLapses) {
    Approvals a;
    const std::string id = a.open("peer+request");
    ASSERT_EQ(a.sent.size(), 1u);
    EXPECT_EQ(a.sent[0].id, id);
    EXPECT_EQ(a.sent[0].key, "peer+request");
    EXPECT_EQ(a.sent[0].expiresAtMs, a.now + kValidity);

    // The same request from the same peer waits for the same approval.
    const auto again = a.approvals.open("peer+request", {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, id);
    EXPECT_TRUE(again->again);
    EXPECT_EQ(a.sent.size(), 1u);

    // Run out: nothing waits, and the request is asked anew.
    a.now += kValidity;
    EXPECT_FALSE(a.approvals.isPending(id));
    EXPECT_EQ(a.approvals.poll(id), code("remote_expired"));
    const std::string next = a.open("peer+request");
    EXPECT_NE(next, id);
    EXPECT_EQ(a.sent.size(), 2u);

    // Settled (the poll has not read it yet): asking again is a new approval.
    a.approvals.resolve(next, false);
    const std::string third = a.open("peer+request");
    EXPECT_NE(third, next);
    EXPECT_EQ(a.sent.size(), 3u);
    EXPECT_EQ(a.approvals.poll(next), code("remote_denied"));
}

TEST(RemoteApprovals, NothingIsKeptWhenNoPhoneCanBeAsked) {
    Approvals a;
    a.take = false;
    EXPECT_FALSE(a.approvals.open("peer+request", {}));
    ASSERT_EQ(a.sent.size(), 1u);
    EXPECT_FALSE(a.approvals.isPending(a.sent[0].id));
    EXPECT_EQ(a.approvals.poll(a.sent[0].id), code("remote_expired"));

    RemoteApprovals unrouted([] { return int64_t{0}; }, kValidity);
    EXPECT_FALSE(unrouted.hasRouter());
    EXPECT_FALSE(unrouted.open("peer+request", {}));
    // Without a grant check nothing is covered; with one, it decides.
    EXPECT_FALSE(unrouted.coveredByGrant({}));
    unrouted.setGrantCheck([](const RemoteApprovalRequest& r) { return r.peer == "terminal"; });
    RemoteApprovalRequest fromTerminal;
    fromTerminal.peer = "terminal";
    EXPECT_TRUE(unrouted.coveredByGrant(fromTerminal));
    EXPECT_FALSE(unrouted.coveredByGrant({}));
}

}  // namespace
}  // namespace core::vault_access
