/*
 * Binds a UI instance to the core and gives out its call interface. init compares content hashes,
 * binds the entry points, sets up messaging and only then installs the state that api() and
 * callHandler() need; until then both throw. A per-thread pointer, set and restored by Scope,
 * decides which bridge instance() returns.
 */
#include "apps/tessaro/bridge_generated/velto_bridge.h"

#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {
namespace {

thread_local VeltoBridge* tCurrent = nullptr;

}  // namespace

struct VeltoBridge::State {
    State(VeltoBridgeWire wire, ReplyPorts& ports, QString library)
        : handler(wire, ports), api(handler), libraryDescription(std::move(library)) {}
    // Declared before api, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    CallHandler handler;
    VeltoBridgeApiImpl api;
    QString libraryDescription;
};

VeltoBridge::VeltoBridge() : _ports(std::make_unique<ReplyPorts>()) {}

VeltoBridge::~VeltoBridge() {
    // Without this, instance() on this thread would go on returning the destroyed bridge.
    if (tCurrent == this)
        tCurrent = nullptr;
}

VeltoBridge& VeltoBridge::instance() {
    if (tCurrent != nullptr)
        return *tCurrent;
    // The main window's bridge lives as long as the process.
    static auto* mainInstance = new VeltoBridge;
    return *mainInstance;
}

// Scopes nest by saving the pointer they replace, so they must end in reverse order of creation.
VeltoBridge::Scope::Scope(VeltoBridge& bridge) : _previous(tCurrent) {
    tCurrent = &bridge;
}
VeltoBridge::Scope::~Scope() {
    tCurrent = _previous;
}

QCoro::Task<void> VeltoBridge::init(CoreLibrary library) {
    if (_state) {
        throw StateError(
            QStringLiteral(
                "VeltoBridge must not be initialised twice; the binding to %1 stays in force.")
                .arg(_state->libraryDescription));
    }
    auto contentHash = reinterpret_cast<TessaroContentHashFn>(
        VeltoBridgeWire::require(library, wire::abi::kContentHashSymbol));
    const int32_t coreHash = contentHash();
    if (coreHash != kContentHash) {
        throw StateError(
            QStringLiteral(
                "Content hash mismatch: the bridge has %1 and the core has %2. The two sides "
                "are out of sync: they were generated from different interface definitions.")
                .arg(kContentHash)
                .arg(coreHash));
    }
    const VeltoBridgeWire wire = VeltoBridgeWire::bind(library);
    auto state = std::make_unique<State>(wire, *_ports, library.description());
    wire.storePostMessage(&ReplyPorts::post);
    if (const int32_t rc = wire.initMessaging(); rc != 0) {
        throw StateError(
            QStringLiteral("The vault core could not set up its messaging (code %1).").arg(rc));
    }
    // Installed last: a throw above drops the local state and leaves _state empty, so init can be
    // tried again.
    _state = std::move(state);
    co_return;
}

void VeltoBridge::requireInitialised() const {
    if (!_state) {
        throw StateError(
            QStringLiteral("VeltoBridge has not been initialised: await VeltoBridge::init before "
                           "making core calls."));
    }
}

VeltoBridgeApi& VeltoBridge::api() {
    requireInitialised();
    return _state->api;
}

CallHandler& VeltoBridge::callHandler() {
    requireInitialised();
    return _state->handler;
}

// Works before init too, as the ports are made in the constructor.
qsizetype VeltoBridge::callsInFlight() const {
    return _ports->openCount();
}

}  // namespace bridge
