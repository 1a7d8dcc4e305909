#include "apps/tessaro/bridge_generated/ffi_error.h"

#include <QHash>

#include "apps/tessaro/bridge_generated/codec.h"

namespace bridge {

const char* FfiError::variantName(Variant v) {
    switch (v) {
        case Variant::notUnlocked: return "notUnlocked";
        case Variant::invalidCredentials: return "invalidCredentials";
        case Variant::notFound: return "notFound";
        case Variant::alreadyExists: return "alreadyExists";
        case Variant::unsupportedSchema: return "unsupportedSchema";
        case Variant::schemaTooOld: return "schemaTooOld";
        case Variant::versionConflict: return "versionConflict";
        case Variant::corrupted: return "corrupted";
        case Variant::syncConflict: return "syncConflict";
        case Variant::invalidInput: return "invalidInput";
        case Variant::io: return "io";
        case Variant::unavailable: return "unavailable";
        case Variant::remoteIndexLost: return "remoteIndexLost";
        case Variant::foreignVault: return "foreignVault";
        case Variant::internal: return "internal";
    }
    return "internal";
}

FfiError FfiError::versionConflict(uint32_t stored, uint32_t expected) {
    FfiError e(Variant::versionConflict);
    e._number = stored;
    e._expected = expected;
    e.refreshWhat();
    return e;
}

FfiError FfiError::withNumber(Variant v, uint64_t n) {
    FfiError e(v);
    e._number = n;
    e.refreshWhat();
    return e;
}

FfiError FfiError::withText(Variant v, QString s) {
    FfiError e(v);
    e._text = std::move(s);
    e.refreshWhat();
    return e;
}

void FfiError::refreshWhat() { _what = toString().toUtf8(); }

QString FfiError::toString() const {
    QString payload;
    switch (_variant) {
        case Variant::unsupportedSchema:
        case Variant::schemaTooOld:
        case Variant::remoteIndexLost:
            payload = QStringLiteral("field0: ") + QString::number(_number);
            break;
        case Variant::versionConflict:
            payload = QStringLiteral("stored: %1, expected: %2").arg(stored()).arg(_expected);
            break;
        case Variant::corrupted:
        case Variant::invalidInput:
        case Variant::io:
        case Variant::unavailable:
        case Variant::internal:
            payload = QStringLiteral("field0: ") + _text;
            break;
        default:
            break;
    }
    return QStringLiteral("FfiError.") + QLatin1String(variantName(_variant)) + u'(' + payload + u')';
}

size_t FfiError::hash() const {
    return std::hash<int32_t>{}(static_cast<int32_t>(_variant)) ^ std::hash<uint64_t>{}(_number) ^
           std::hash<uint32_t>{}(_expected) ^ qHash(_text);
}

void FfiError::encode(wire::Writer& w) const {
    w.unionTag(static_cast<int32_t>(_variant));
    switch (_variant) {
        case Variant::unsupportedSchema:
        case Variant::schemaTooOld:
            w.u16(static_cast<uint16_t>(_number));
            break;
        case Variant::versionConflict:
            w.u32(stored());
            w.u32(_expected);
            break;
        case Variant::remoteIndexLost:
            w.u64(_number);
            break;
        case Variant::corrupted:
        case Variant::invalidInput:
        case Variant::io:
        case Variant::unavailable:
        case Variant::internal:
            writeText(w, _text);
            break;
        default:
            break;
    }
}

FfiError FfiError::decode(wire::Reader& r) {
    const auto v = static_cast<Variant>(r.unionTag(kVariantCount));
    switch (v) {
        case Variant::unsupportedSchema: return unsupportedSchema(r.u16());
        case Variant::schemaTooOld: return schemaTooOld(r.u16());
        case Variant::versionConflict: {
            const uint32_t stored = r.u32();
            return versionConflict(stored, r.u32());
        }
        case Variant::remoteIndexLost: return remoteIndexLost(r.u64());
        case Variant::corrupted:
        case Variant::invalidInput:
        case Variant::io:
        case Variant::unavailable:
        case Variant::internal: return withText(v, readText(r));
        default: return FfiError(v);
    }
}

}  // namespace bridge
