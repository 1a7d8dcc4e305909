#pragma once

// Which handler answers which core function.
//
// A module adds its functions in `vault_core/ffi/calls_<module>.cpp`, in a
// `register<Module>Calls(Registry&, const CoreParts&)` listed once in
// `registerAllCalls()` (calls.cpp): no static initialisers, so nothing is lost
// when the core is linked as a static library, and each core's calls reach
// that core's parts. A handler reads its arguments in wire order and writes
// its result; a fallible one throws core::CoreError:
//
//   std::string ping(const std::string& tag) { return "pong: " + tag; }
//   void registerAppCalls(Registry& r) { r.add(fn::app::ping, typed(&ping)); }
//
//   class VaultsCalls {  // the calls over a part: members of a class holding it
//   public:
//       explicit VaultsCalls(const CoreParts& core) : _core(core) {}
//       std::string currentVaultId() { return _core.account.currentVaultId(); }
//   private:
//       const CoreParts _core;
//   };
//   r.add(fn::vaults::currentVaultId,
//         typed(std::make_shared<VaultsCalls>(core), &VaultsCalls::currentVaultId));
//
// `typed` decodes the arguments from the parameter types, encodes the return
// value and wipes the arguments afterwards; a raw `Handler` works on the
// reader and writer directly (and wipes what it decodes itself).

#include <functional>
#include <memory>
#include <shared_mutex>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "wire_codec/function_table.h"
#include "wire_codec/typed.h"
#include "wire_codec/wipe.h"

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

namespace detail {

// One decoded argument, built in place from the request and wiped when the
// call is over (texts and bytes: passwords, keys, item bodies).
template <class T>
struct Decoded {
    explicit Decoded(wire::Reader& args) : value(wire::get<T>(args)) {}
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    ~Decoded() { wire::wipe(value); }
    T value;
};

// Runs the handler on the decoded values: its result is encoded, unless it
// takes the result writer as its last parameter and writes the result itself.
struct Run {
    template <class F, class... T>
    Run(F f, wire::Writer& result, Decoded<T>&&... args) {
        if constexpr (std::is_invocable_v<F, T&..., wire::Writer&>) {
            f(args.value..., result);
        } else if constexpr (std::is_void_v<std::invoke_result_t<F, T&...>>) {
            f(args.value...);
        } else {
            wire::put(result, f(args.value...));
        }
    }
};

// The decoded types of a parameter list, without a trailing result writer.
template <class Done, class... Rest>
struct ArgumentTypes {
    using type = Done;
};
template <class... D>
struct ArgumentTypes<std::tuple<D...>, wire::Writer&> {
    using type = std::tuple<D...>;
};
template <class... D, class P, class... Rest>
struct ArgumentTypes<std::tuple<D...>, P, Rest...>
    : ArgumentTypes<std::tuple<D..., std::remove_cvref_t<P>>, Rest...> {};

template <class Arguments>
struct Decode;
template <class... D>
struct Decode<std::tuple<D...>> {
    template <class F>
    static void run(F f, wire::Reader& args, wire::Writer& result) {
        // A braced list decodes the arguments left to right; each wrapper is
        // wiped when the statement ends, also when a later argument fails to decode.
        Run{f, result, Decoded<D>(args)...};
    }
};

}  // namespace detail

// Wraps `R f(Args...)` as a handler: the arguments are decoded in order from
// the parameter types, the result (if any) is encoded from R. A handler whose
// last parameter is `wire::Writer&` writes its result itself. Every decoded
// argument is wiped when the handler returns or throws, so a handler takes
// them by const reference (a copy would outlive the wipe).
template <class R, class... Args>
Handler typed(R (*f)(Args...)) {
    static_assert(((std::is_reference_v<Args> || std::is_scalar_v<Args>)&&...),
                  "take decoded arguments by const reference: they are wiped after the call");
    return [f](wire::Reader& args, wire::Writer& result) {
        detail::Decode<typename detail::ArgumentTypes<std::tuple<>, Args...>::type>::run(f, args,
                                                                                         result);
    };
}

// The same for `R C::f(Args...)`, called on `calls`: a module's calls over the parts of the core
// they serve (the handler keeps `calls` alive).
template <class C, class R, class... Args>
Handler typed(std::shared_ptr<C> calls, R (C::*f)(Args...)) {
    static_assert(((std::is_reference_v<Args> || std::is_scalar_v<Args>)&&...),
                  "take decoded arguments by const reference: they are wiped after the call");
    return [calls = std::move(calls), f](wire::Reader& args, wire::Writer& result) {
        detail::Decode<typename detail::ArgumentTypes<std::tuple<>, Args...>::type>::run(
            std::bind_front(f, calls.get()), args, result);
    };
}

struct CoreParts;

// The one list of every module's registration, over the parts of one core.
void registerAllCalls(Registry& registry, const CoreParts& core);

}  // namespace ffi
