#pragma once

// A scripted stand-in for the vault core's C entry points, for the bridge's
// own tests. It records every call, answers some automatically (script) and
// holds the rest until the test answers them, in any order (reply). Replies
// are posted from a thread of the fake's own, as the real core does.
//
//   fake_core::FakeCore core;
//   bridge::CoreLibrary lib("the fake core", &fake_core::FakeCore::lookup);
//   core.script(107, [](const fake_core::Call&) { return fake_core::result(textBytes); });
//   ... start calls ...
//   core.reply(core.heldCalls().at(1).port, fake_core::panic("boom"));
//
// One FakeCore is active at a time (the entry points are plain C functions).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "wire_codec/core_abi.h"

namespace fake_core {

using Bytes = std::vector<uint8_t>;

struct Call {
    int32_t function = 0;
    int64_t port = 0;
    Bytes request;        // the bytes written
    size_t capacity = 0;  // the buffer's capacity as handed over
};

// Reply messages: the action byte, then the payload.
Bytes result(const Bytes& payload = {});
Bytes error(const Bytes& encodedError);
Bytes closedStream();
Bytes panic(const std::string& message);
Bytes withAction(uint8_t action, const Bytes& payload = {});

class FakeCore {
public:
    FakeCore();
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    // Resolves an entry-point name to the active fake's entry point.
    static void* lookup(const char* symbol);

    void setContentHash(int32_t hash);
    // lookup() answers nullptr for these symbols (and finds all others).
    void hideEntryPoints(std::set<std::string> symbols);

    // Every call of `function` is answered at once with what `reply` builds.
    void script(int32_t function, std::function<Bytes(const Call&)> reply);
    // Posts `message` to `port` (from the fake's thread).
    void reply(int64_t port, Bytes message);

    std::vector<Call> calls() const;
    // Calls without a scripted answer that have not been replied to, in call order.
    std::vector<Call> heldCalls() const;

    int postFunctionStores() const;
    int messagingInits() const;
    int resizes() const;
    // Buffers allocated and not yet handed back (dispatched or released).
    int buffersOutstanding() const;

    // Blocks until every reply asked for so far has been posted.
    void flush();

private:
    static int32_t contentHash();
    static void storePostMessage(TessaroPostMessageFn post);
    static int32_t initMessaging();
    static uint8_t* vecAlloc(size_t length);
    static uint8_t* vecResize(uint8_t* vector, size_t oldLength, size_t newLength);
    static void dispatch(int32_t function, int64_t port, uint8_t* buffer, size_t capacity,
                         size_t length);

    void postLoop();
    template <class T>
    T locked(const T& field) const {
        std::lock_guard lock(_mutex);
        return field;
    }

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _posted;
    int32_t _contentHash = -236695259;
    std::set<std::string> _hidden;
    std::map<int32_t, std::function<Bytes(const Call&)>> _scripts;
    std::vector<Call> _calls;
    std::set<int64_t> _held;
    TessaroPostMessageFn _post = nullptr;
    int _postStores = 0;
    int _messagingInits = 0;
    int _resizes = 0;
    int _outstanding = 0;
    std::deque<std::pair<int64_t, Bytes>> _outbox;
    bool _posting = false;
    bool _stopping = false;
    std::thread _poster;
};

}  // namespace fake_core
