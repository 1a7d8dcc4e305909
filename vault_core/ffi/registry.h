#pragma once

// Which handler answers which core function.
//
// A module adds its functions in `vault_core/ffi/calls_<module>.cpp`, in a
// `register<Module>Calls(Registry&)` listed once in `registerAllCalls()`
// (calls.cpp): no static initialisers, so nothing is lost when the core is
// linked as a static library. A handler reads its arguments in wire order and
// writes its result; a fallible one throws core::CoreError:
//
//   std::string ping(const std::string& tag) { return "pong: " + tag; }
//   void registerAppCalls(Registry& r) { r.add(fn::app::ping, typed(&ping)); }
//
// `typed` decodes the arguments from the parameter types and encodes the
// return value; a raw `Handler` works on the reader and writer directly.

#include <functional>
#include <shared_mutex>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "wire_codec/function_table.h"
#include "wire_codec/typed.h"

namespace ffi {

namespace fn = wire::fn;
using wire::FunctionInfo;
using wire::FunctionTable;

using Handler = std::function<void(wire::Reader& args, wire::Writer& result)>;

class Registry {
public:
    struct Entry {
        FunctionInfo info;
        Handler handler;
    };

    // Registers the handler of a function of the table. Throws std::logic_error
    // when the function is not the table's or already has a handler.
    void add(const FunctionInfo& function, Handler handler);

    // A function outside the interface's numbering (above the table's highest
    // number), for test and benchmark programs that drive the real dispatcher.
    // Throws std::logic_error for a number in the table's range or one already taken.
    void addExtra(const FunctionInfo& function, Handler handler);

    // nullptr when the number has no handler. Entries are never removed, so the
    // pointer stays valid.
    const Entry* find(int32_t number) const;

private:
    mutable std::shared_mutex _mutex;
    std::unordered_map<int32_t, Entry> _entries;
};

// Wraps `R f(Args...)` as a handler: the arguments are decoded in order from
// the parameter types, the result (if any) is encoded from R.
template <class R, class... Args>
Handler typed(R (*f)(Args...)) {
    return [f](wire::Reader& args, wire::Writer& result) {
        // Braced initialisation decodes the arguments left to right.
        std::tuple<std::remove_cvref_t<Args>...> values{
            wire::get<std::remove_cvref_t<Args>>(args)...};
        if constexpr (std::is_void_v<R>) {
            std::apply(f, std::move(values));
        } else {
            wire::put(result, std::apply(f, std::move(values)));
        }
    };
}

// The one list of every module's registration.
void registerAllCalls(Registry& registry);

}  // namespace ffi
