/*
 * The static entry points find the live instance through gActive and share its state under _mutex.
 * A dispatched call is copied into _calls, then either answered by its script or marked in _held
 * until reply() names its port. Both ways end in reply(), which queues the message in _outbox for
 * postLoop() to hand to the stored post function. The instance must outlive every use of its entry
 * points, since they abort without one.
 */
#include "testing/fake_core/fake_core.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fake_core {
namespace {

FakeCore* gActive = nullptr;

FakeCore& active() {
    if (gActive == nullptr)
        std::abort();  // an entry point called with no fake core alive
    return *gActive;
}

}  // namespace

Bytes withAction(uint8_t action, const Bytes& payload) {
    Bytes out;
    out.reserve(1 + payload.size());
    out.push_back(action);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes result(const Bytes& payload) {
    return withAction(0, payload);
}
Bytes error(const Bytes& encodedError) {
    return withAction(1, encodedError);
}
Bytes closedStream() {
    return withAction(2);
}

// The payload is the text's byte length as four little-endian bytes, then the text. "boom" becomes
// 3, 4, 0, 0, 0 and its four letters.
Bytes panic(const std::string& message) {
    Bytes payload;
    payload.reserve(4 + message.size());
    for (int shift = 0; shift < 32; shift += 8)
        payload.push_back(static_cast<uint8_t>(message.size() >> shift));
    payload.insert(payload.end(), message.begin(), message.end());
    return withAction(3, payload);
}

FakeCore::FakeCore() {
    if (gActive != nullptr)
        throw std::logic_error("only one FakeCore may be active at a time");
    gActive = this;
    // Started in the body, when every field the thread reads has been initialised.
    _poster = std::thread([this] { postLoop(); });
}

// The flag is set under the lock so that the poster cannot miss it between its check and its
// sleep. join() waits for a post in progress, but replies still queued are dropped.
FakeCore::~FakeCore() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _poster.join();
    gActive = nullptr;
}

// Hidden and unknown names both give nullptr. Hiding affects later lookups only; a pointer already
// resolved keeps working.
void* FakeCore::lookup(const char* symbol) {
    FakeCore& core = active();
    {
        std::lock_guard lock(core._mutex);
        if (core._hidden.count(symbol) != 0)
            return nullptr;
    }
    const std::string name(symbol);
    if (name == wire::abi::kContentHashSymbol)
        return reinterpret_cast<void*>(&FakeCore::contentHash);
    if (name == wire::abi::kStorePostMessageSymbol)
        return reinterpret_cast<void*>(&FakeCore::storePostMessage);
    if (name == wire::abi::kInitMessagingSymbol)
        return reinterpret_cast<void*>(&FakeCore::initMessaging);
    if (name == wire::abi::kVecAllocSymbol)
        return reinterpret_cast<void*>(&FakeCore::vecAlloc);
    if (name == wire::abi::kVecResizeSymbol)
        return reinterpret_cast<void*>(&FakeCore::vecResize);
    if (name == wire::abi::kDispatchSymbol)
        return reinterpret_cast<void*>(&FakeCore::dispatch);
    return nullptr;
}

void FakeCore::setContentHash(int32_t hash) {
    std::lock_guard lock(_mutex);
    _contentHash = hash;
}

void FakeCore::hideEntryPoints(std::set<std::string> symbols) {
    std::lock_guard lock(_mutex);
    _hidden = std::move(symbols);
}

void FakeCore::script(int32_t function, std::function<Bytes(const Call&)> reply) {
    std::lock_guard lock(_mutex);
    _scripts[function] = std::move(reply);
}

void FakeCore::reply(int64_t port, Bytes message) {
    {
        std::lock_guard lock(_mutex);
        // The call stops being held once its reply is queued, not when it is delivered. For a
        // scripted call there is nothing to erase.
        _held.erase(port);
        _outbox.emplace_back(port, std::move(message));
    }
    _wake.notify_all();
}

std::vector<Call> FakeCore::calls() const {
    return locked(_calls);
}

std::vector<Call> FakeCore::heldCalls() const {
    std::lock_guard lock(_mutex);
    std::vector<Call> out;
    for (const Call& c : _calls) {
        if (_held.count(c.port) != 0)
            out.push_back(c);
    }
    return out;
}

int FakeCore::postFunctionStores() const {
    return locked(_postStores);
}
int FakeCore::messagingInits() const {
    return locked(_messagingInits);
}
int FakeCore::resizes() const {
    return locked(_resizes);
}
int FakeCore::buffersOutstanding() const {
    return locked(_outstanding);
}

void FakeCore::flush() {
    std::unique_lock lock(_mutex);
    // The poster takes a message off _outbox before posting it, so an empty queue alone would not
    // prove the last callback has returned. Calling this from inside that callback would wait
    // forever.
    _posted.wait(lock, [this] { return _outbox.empty() && !_posting; });
}

int32_t FakeCore::contentHash() {
    std::lock_guard lock(active()._mutex);
    return active()._contentHash;
}

void FakeCore::storePostMessage(TessaroPostMessageFn post) {
    std::lock_guard lock(active()._mutex);
    active()._post = post;
    ++active()._postStores;
}

int32_t FakeCore::initMessaging() {
    std::lock_guard lock(active()._mutex);
    ++active()._messagingInits;
    return 0;
}

uint8_t* FakeCore::vecAlloc(size_t length) {
    std::lock_guard lock(active()._mutex);
    ++active()._outstanding;
    // malloc(0) may return null, so an empty request still gets one byte.
    return static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
}

uint8_t* FakeCore::vecResize(uint8_t* vector, size_t, size_t newLength) {
    std::lock_guard lock(active()._mutex);
    ++active()._resizes;
    // Shrinking to zero is how a buffer is released without being dispatched, so it lowers the
    // outstanding count; other resizes leave it alone.
    if (newLength == 0) {
        --active()._outstanding;
        std::free(vector);
        return nullptr;
    }
    return static_cast<uint8_t*>(std::realloc(vector, newLength));
}

void FakeCore::dispatch(int32_t function, int64_t port, uint8_t* buffer, size_t capacity,
                        size_t length) {
    FakeCore& core = active();
    Call call{function, port, Bytes(buffer, buffer + length), capacity};
    std::free(buffer);  // the buffer is ours now
    std::function<Bytes(const Call&)> script;
    {
        std::lock_guard lock(core._mutex);
        --core._outstanding;
        core._calls.push_back(call);
        const auto it = core._scripts.find(function);
        if (it == core._scripts.end()) {
            core._held.insert(port);
            return;
        }
        // Copied so that it runs on the calling thread without _mutex and may use methods such as
        // calls(), which lock it.
        script = it->second;
    }
    core.reply(port, script(call));
}

void FakeCore::postLoop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_outbox.empty(); });
        if (_stopping)
            return;
        auto [port, message] = std::move(_outbox.front());
        _outbox.pop_front();
        _posting = true;
        const TessaroPostMessageFn post = _post;
        // Unlocked while posting, so the callback can dispatch again without deadlock. With no
        // post function stored, the message is discarded and still counts as posted for flush().
        lock.unlock();
        if (post != nullptr)
            post(port, message.data(), message.size());
        lock.lock();
        _posting = false;
        _posted.notify_all();
    }
}

}  // namespace fake_core
