/*
 * Checks which derivation costs pass without a question and how agreement, child process and
 * cancellation play out in run. The costs handed to run are declared rather than measured, so a
 * lambda that returns at once can pose as an hour of work. Process ids tell where a lambda ran,
 * and each test builds its own Derivations, so no agreement carries over from one test to the
 * next.
 */
#include "vault_core/derivation/costly_derivation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/common/testing/error_of.h"

namespace core::derivation {
namespace {

using Kind = CoreError::Kind;
using core::testing::errorOf;
using Bytes = std::vector<uint8_t>;

// 2 GiB is above the program's own 256 MiB, so run asks first however fast the machine is.
const Cost kHuge{uint64_t{2} << 30, 3600};
const Cost kOwn{uint64_t{64} << 20, 0.01};

Bytes settings(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(CostlyDerivation, WhatThisProgramWouldAskRunsAtOnceAndMoreIsAskedFirst) {
    EXPECT_FALSE(exceedsOwn(ownCeiling()));
    // Reaching the ceiling exactly does not exceed it. The next case is over by memory with a
    // single pass, the one after by time: 64 MiB x 1000 passes is about 16 times the work of 256
    // MiB x 16.
    EXPECT_FALSE(exceedsOwn(argon2Cost(uint64_t{256} << 20, 16)));
    EXPECT_TRUE(exceedsOwn(argon2Cost(uint64_t{512} << 20, 1)));
    EXPECT_TRUE(exceedsOwn(argon2Cost(uint64_t{64} << 20, 1000)));
    // KeePassXC's usual settings stay within it.
    EXPECT_FALSE(exceedsOwn(argon2Cost(uint64_t{64} << 20, 30, 2, 2)));
    // Time grows with memory and passes and shrinks with threads.
    EXPECT_GT(argon2Cost(uint64_t{1} << 30, 10).seconds, argon2Cost(uint64_t{1} << 30, 5).seconds);
    EXPECT_GE(argon2Cost(uint64_t{1} << 30, 10).seconds,
              argon2Cost(uint64_t{1} << 30, 10, 4, 4).seconds);

    Derivations d;
    const pid_t self = ::getpid();
    // The byte is 1 if the lambda sees the test's own process id, so no child was started.
    EXPECT_EQ(d.run(settings("own"), kOwn,
                    [&] { return Bytes{static_cast<uint8_t>(::getpid() == self)}; }),
              Bytes{1});

    const CoreError e = errorOf([&] { d.run(settings("huge"), kHuge, [] { return Bytes{1}; }); });
    ASSERT_EQ(e.kind(), Kind::costlyDerivation);
    const auto& cost = std::get<wire::schema::ErrorCostPayload<wire::schema::StdSide>>(e.payload());
    EXPECT_EQ(cost.seconds, 3600u);
    EXPECT_EQ(cost.memory, uint64_t{2} << 30);
    EXPECT_EQ(cost.ticket, Derivations::ticketOf(settings("huge")));
    EXPECT_NE(describe(e).find("FfiError.costlyDerivation(seconds: 3600, memory: 2147483648"),
              std::string::npos);
}

TEST(CostlyDerivation, AnAgreedDerivationRunsInAChildAndItsErrorComesBack) {
    Derivations d;
    const std::string ticket = Derivations::ticketOf(settings("huge"));
    // Agreeing to another file's derivation agrees to nothing here.
    d.allow(Derivations::ticketOf(settings("other")));
    EXPECT_EQ(errorOf([&] { d.run(settings("huge"), kHuge, [] { return Bytes{1}; }); }).kind(),
              Kind::costlyDerivation);

    d.allow(ticket);
    const pid_t self = ::getpid();
    // A first byte of 1 means another process id, hence a child; 7 and 8 show that the bytes come
    // back whole and in order.
    const Bytes got = d.run(settings("huge"), kHuge, [&] {
        return Bytes{static_cast<uint8_t>(::getpid() != self), 7, 8};
    });
    EXPECT_EQ(got, (Bytes{1, 7, 8}));
    // The agreement holds for another try (a password typed again).
    EXPECT_EQ(errorOf([&] {
                  d.run(settings("huge"), kHuge,
                        []() -> Bytes { throw CoreError::invalidCredentials(); });
              }),
              CoreError::invalidCredentials());
}

TEST(CostlyDerivation, CancellingEndsTheChildAndTheRun) {
    Derivations d;
    const std::string ticket = Derivations::ticketOf(settings("huge"));
    d.allow(ticket);
    // run blocks until the child ends, so it needs a thread of its own while this one watches and
    // cancels.
    auto running = std::async(std::launch::async, [&] {
        return errorOf([&] {
            d.run(settings("huge"), kHuge, []() -> Bytes {
                // Does not end by itself: a handled signal returns from pause, and the loop waits
                // again. The run can thus finish here through cancel.
                for (;;)
                    ::pause();
            });
        });
    });
    // Progress is there while it runs.
    std::optional<Progress> p;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(p = d.progress(ticket)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->estimatedMs, 3'600'000u);
    d.cancel(ticket);
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const CoreError e = running.get();
    EXPECT_NE(e.message().find("derivation cancelled"), std::string::npos) << describe(e);
    EXPECT_FALSE(d.progress(ticket).has_value());

    // Cancelled before it started (the user closed the dialog at once): it does not run.
    d.allow(ticket);
    // Dropping the agreement alone would not do: the run would then ask again with
    // costlyDerivation instead of reporting the cancellation.
    d.cancel(ticket);
    EXPECT_NE(errorOf([&] { d.run(settings("huge"), kHuge, [] { return Bytes{1}; }); })
                  .message()
                  .find("derivation cancelled"),
              std::string::npos);
}

}  // namespace
}  // namespace core::derivation
