/*
 * Answers two extra calls that tests and benchmarks send through the dispatcher: one decodes a
 * value of a chosen wire type and encodes it again, the other encodes a list of generated item
 * summaries. Both are plain handlers that install puts into a registry. The only state kept
 * between calls is the list cache in summaries, which has its own mutex.
 */
#include "vault_core/ffi/test_calls.h"

#include <map>
#include <mutex>

#include "vault_core/ffi/registry.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi::test_calls {
namespace {

template <class T>
void echoOne(wire::Reader& args, wire::Writer& result) {
    wire::put(result, wire::get<T>(args));
}

void echo(wire::Reader& args, wire::Writer& result) {
    using Echo = void (*)(wire::Reader&, wire::Writer&);
// The table expands from the same list that numbers the types, so a type's position is its index
// here; enumIndex is given the table size as its bound.
#define TESSARO_ECHO_ENTRY(T) &echoOne<T>,
    static constexpr Echo echoes[] = {TESSARO_ECHO_TYPES(TESSARO_ECHO_ENTRY)};
#undef TESSARO_ECHO_ENTRY
    const int32_t type = args.enumIndex(static_cast<int32_t>(std::size(echoes)));
    echoes[type](args, result);
}

ItemSummary exampleSummary(uint32_t i) {
    const std::string n = std::to_string(i);
    // The number is zero-padded to 12 characters, so i = 42 ends in 000000000042; the min keeps
    // the unsigned subtraction from wrapping.
    return {.id = "7f0c2a9e-4b1d-4c7e-9a51-" +
                  std::string(12 - std::min<size_t>(12, n.size()), '0') + n,
            .kind = "login",
            .title = "Example account " + n,
            .subtitle = "user" + n + "@example.com",
            .favorite = i % 7 == 0,
            .tags = {"work", "shared"},
            .createdAt = 1700000000000 + i,
            .updatedAt = 1700000500000 + i,
            .lastUsedAt = 1700000900000 + i,
            .version = 1 + i % 5,
            .host = "example" + n + ".com",
            .supportsTwoFactor = i % 3 == 0,
            .vaultId = "default"};
}

void summaries(wire::Reader& args, wire::Writer& result) {
    static std::mutex mutex;
    static std::map<uint32_t, std::vector<ItemSummary>> built;
    const uint32_t count = args.u32();
    // Held until the list is encoded, so calls run one at a time. Nothing is erased from the map,
    // so each distinct count keeps its list in memory.
    std::lock_guard lock(mutex);
    auto it = built.find(count);
    if (it == built.end()) {
        std::vector<ItemSummary> list;
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(exampleSummary(i));
        it = built.emplace(count, std::move(list)).first;
    }
    wire::put(result, it->second);
}

}  // namespace

void install(Registry& registry) {
    registry.addExtra(kEcho, &echo);
    registry.addExtra(kSummaries, &summaries);
}

}  // namespace ffi::test_calls
