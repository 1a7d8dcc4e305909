// The failure texts of replies: each read once for its meaning, and written back as the same
// text, so the server's texts and the clients' reading of them cannot drift apart.
#include <gtest/gtest.h>

#include "socket_protocol/reply_error.h"
#include "socket_protocol/result.h"

namespace {

using ipc::ReplyCode;
using ipc::ReplyError;

TEST(ReplyErrorTest, EachTextIsReadForItsMeaningAndWrittenBackAsItself) {
    // The members after the code are an id, a flag set by a trailing ":again", and the free text
    // after ": ". One word can have two meanings: "remote_pending:k3" is remote_pending with id
    // k3, while the bare "remote_pending" is remote_still_pending.
    const struct {
        const char* text;
        ReplyError meaning;
    } cases[] = {
        {"vault_locked", {ReplyCode::vault_locked}},
        {"not_found", {ReplyCode::not_found}},
        {"not_found: no stage \"qa\" in project api",
         {ReplyCode::not_found, "", false, "no stage \"qa\" in project api"}},
        {"ambiguous", {ReplyCode::ambiguous}},
        {"queued:q-17", {ReplyCode::queued, "q-17"}},
        {"remote_pending:k3", {ReplyCode::remote_pending, "k3"}},
        {"remote_pending:k3:again", {ReplyCode::remote_pending, "k3", true}},
        {"remote_pending", {ReplyCode::remote_still_pending}},
        {"remote_granted", {ReplyCode::remote_granted}},
        {"remote_denied", {ReplyCode::remote_denied}},
        {"remote_expired", {ReplyCode::remote_expired}},
        {"remote_waiting:k3", {ReplyCode::remote_waiting, "k3"}},
        {"internal error: disk full", {ReplyCode::internal_error, "", false, "disk full"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ipc::read_reply_error(c.text), c.meaning) << c.text;
        // The reverse direction, so a meaning must lead back to exactly one text.
        EXPECT_EQ(ipc::reply_error_text(c.meaning), c.text) << c.text;
    }
}

TEST(ReplyErrorTest, TextsOfNoKnownMeaningAreShownAsTheyAre) {
    // Mostly near misses. A known word must match whole, so "not_founded" is not not_found. A
    // detail counts only where the code takes one: "vault_locked: soon" has no known meaning, and
    // neither has "internal error" without its detail.
    for (const char* text :
         {"", "vault_locked: soon", "vault_locked_now", "not_founded", "remote_denied again",
          "remote_pendings", "internal error", "use_only", "field_empty: password",
          "unauthorized: missing or wrong token", "denied: the request was refused",
          "busy: too many requests", "socket 不存在:/x"}) {
        EXPECT_EQ(ipc::read_reply_error(text).code, ReplyCode::other) << text;
        const ipc::Failure failure = ipc::reply_failure(text);
        // The text must survive unchanged even when nothing is recognised in it, because it is
        // what the user sees.
        EXPECT_EQ(failure.text, text);
        EXPECT_EQ(failure.reason.code, ReplyCode::other);
    }
}

TEST(ReplyErrorTest, AFailureOfAKnownMeaningCarriesItsWireText) {
    // Built from a meaning alone; the wire text is derived from it, with the id after the colon.
    const ipc::Result<int> waited = ipc::fail(ReplyError{ReplyCode::remote_waiting, "k9"});
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), "remote_waiting:k9");
    EXPECT_EQ(waited.code(), ReplyCode::remote_waiting);
    EXPECT_EQ(waited.failure().reason.id, "k9");

    // Built from a text alone, which is not searched for a meaning, so the code stays other.
    const ipc::Result<int> own = ipc::fail("parse response: expected value at line 1 column 1");
    EXPECT_EQ(own.code(), ReplyCode::other);
}

}  // namespace
