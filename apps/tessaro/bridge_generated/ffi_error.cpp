/*
 * Builds the text and the hash of the bridge's error type from the shared union.
 */
#include "apps/tessaro/bridge_generated/ffi_error.h"

#include <QHash>
#include <type_traits>

namespace bridge {

// Rendered once, after the base holds the payload: what() is noexcept and returns a pointer into
// this buffer.
FfiError::FfiError(Payload payload) : Union(std::move(payload)), _what(toString().toUtf8()) {}

QString FfiError::toString() const {
    QString out;
    describeTo([&](const auto& piece) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(piece)>, QString>)
            out += piece;
        else
            out += QLatin1String(piece.data(), static_cast<qsizetype>(piece.size()));
    });
    return out;
}

size_t FfiError::hash() const {
    return ::qHash(static_cast<int32_t>(kind())) ^
           std::visit([](const auto& p) { return detail::hashOf(p); }, payload());
}

}  // namespace bridge
