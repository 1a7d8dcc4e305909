#include "vault_core/common/core_error.h"

namespace core {
namespace {

const char* kindName(CoreError::Kind k) {
    switch (k) {
        case CoreError::Kind::notUnlocked: return "notUnlocked";
        case CoreError::Kind::invalidCredentials: return "invalidCredentials";
        case CoreError::Kind::notFound: return "notFound";
        case CoreError::Kind::alreadyExists: return "alreadyExists";
        case CoreError::Kind::unsupportedSchema: return "unsupportedSchema";
        case CoreError::Kind::schemaTooOld: return "schemaTooOld";
        case CoreError::Kind::versionConflict: return "versionConflict";
        case CoreError::Kind::corrupted: return "corrupted";
        case CoreError::Kind::syncConflict: return "syncConflict";
        case CoreError::Kind::invalidInput: return "invalidInput";
        case CoreError::Kind::io: return "io";
        case CoreError::Kind::unavailable: return "unavailable";
        case CoreError::Kind::remoteIndexLost: return "remoteIndexLost";
        case CoreError::Kind::foreignVault: return "foreignVault";
        case CoreError::Kind::internal: return "internal";
    }
    return "internal";
}

bool hasText(CoreError::Kind k) {
    using K = CoreError::Kind;
    return k == K::corrupted || k == K::invalidInput || k == K::io || k == K::unavailable ||
           k == K::internal;
}

}  // namespace

CoreError::CoreError(Kind k) : std::runtime_error(kindName(k)), _kind(k) {}
CoreError::CoreError(Kind k, std::string message)
    : std::runtime_error(message), _kind(k), _message(std::move(message)) {}
CoreError::CoreError(Kind k, uint64_t number)
    : std::runtime_error(kindName(k)), _kind(k), _number(number) {}

CoreError CoreError::versionConflict(uint32_t stored, uint32_t expected) {
    CoreError e(Kind::versionConflict, stored);
    e._expected = expected;
    return e;
}

void CoreError::encode(wire::Writer& w) const {
    w.unionTag(static_cast<int32_t>(_kind));
    switch (_kind) {
        case Kind::unsupportedSchema:
        case Kind::schemaTooOld: w.u16(static_cast<uint16_t>(_number)); break;
        case Kind::versionConflict:
            w.u32(stored());
            w.u32(_expected);
            break;
        case Kind::remoteIndexLost: w.u64(_number); break;
        default:
            if (hasText(_kind)) w.text(_message);
            break;
    }
}

CoreError CoreError::decode(wire::Reader& r) {
    const auto k = static_cast<Kind>(r.unionTag(15));
    switch (k) {
        case Kind::unsupportedSchema: return unsupportedSchema(r.u16());
        case Kind::schemaTooOld: return schemaTooOld(r.u16());
        case Kind::versionConflict: {
            const uint32_t s = r.u32();
            return versionConflict(s, r.u32());
        }
        case Kind::remoteIndexLost: return remoteIndexLost(r.u64());
        default:
            if (hasText(k)) return CoreError(k, r.text());
            return CoreError(k);
    }
}

std::string describe(const CoreError& e) {
    std::string payload;
    using K = CoreError::Kind;
    switch (e.kind()) {
        case K::unsupportedSchema:
        case K::schemaTooOld:
        case K::remoteIndexLost: payload = "field0: " + std::to_string(e.number()); break;
        case K::versionConflict:
            payload = "stored: " + std::to_string(e.stored()) + ", expected: " + std::to_string(e.expected());
            break;
        default:
            if (hasText(e.kind())) payload = "field0: " + e.message();
            break;
    }
    return std::string("FfiError.") + kindName(e.kind()) + "(" + payload + ")";
}

}  // namespace core
