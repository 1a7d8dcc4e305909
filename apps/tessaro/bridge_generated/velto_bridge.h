#pragma once

// The bridge's entry point: one per UI instance, bound once to the core.
//
// The process runs two UI instances on one GUI thread (the main window and the
// quick access panel), each with its own VeltoBridge; both reach the same core.
//
//   VeltoBridge::instance()   the bridge of the current UI instance: the one a
//                             Scope made current on this thread, else the
//                             process's default bridge (the main window's),
//                             created on first use.
//   VeltoBridge::Scope        makes a UI instance's bridge current while that
//                             instance builds its services (synchronous code only:
//                             never hold one across a co_await).
//   api()                     the instance's VeltoBridgeApi. Services keep the one
//                             they were built with, so code that runs later (event
//                             handlers, continuations) still reaches its own
//                             instance; the Part-named free functions
//                             (app::ping, ...) go through instance().
//
// Tests bind a bridge to a scripted fake core (testing/fake_core) by passing
// its CoreLibrary to init.

#include <QCoro/QCoroTask>
#include <memory>

#include "apps/tessaro/bridge_generated/call_handler.h"
#include "apps/tessaro/bridge_generated/core_library.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api.h"

namespace bridge {

// The version of the interface this bridge was generated from.
inline constexpr int32_t kContentHash = -236695259;

class VeltoBridgeApiImpl;

class VeltoBridge {
public:
    // Create on the GUI thread: replies are delivered on the creating thread.
    VeltoBridge();
    ~VeltoBridge();
    VeltoBridge(const VeltoBridge&) = delete;
    VeltoBridge& operator=(const VeltoBridge&) = delete;

    static VeltoBridge& instance();

    class Scope {
    public:
        explicit Scope(VeltoBridge& bridge);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        VeltoBridge* _previous;
    };

    // Binds to the core in `library`: checks the content hash, binds the entry
    // points and sets up messaging. Fails with StateError when already
    // initialised (the first binding stays) or when the hashes differ, with
    // ArgumentError when an entry point is missing; a failed init leaves the
    // bridge uninitialised.
    QCoro::Task<void> init(CoreLibrary library);

    bool isInitialised() const { return _state != nullptr; }

    // Throw StateError at once when the bridge is not initialised.
    VeltoBridgeApi& api();
    CallHandler& callHandler();

    // Calls still waiting for their reply.
    qsizetype callsInFlight() const;

private:
    struct State;
    void requireInitialised() const;

    std::unique_ptr<ReplyPorts> _ports;
    std::unique_ptr<State> _state;
};

}  // namespace bridge
