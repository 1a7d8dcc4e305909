#pragma once

// App's view of every wire type of the core bridge: the shared record
// templates of wire_codec/schema/ (fields, order, widths) with Qt types:
// QString text, QByteArray bytes, QList lists, std::optional for optional
// values, int64_t milliseconds since the Unix epoch for times.
//
// Records are plain immutable values: build them with designated initialisers,
// compare them with ==, hash them with qHash (the fields' hashes combined by
// exclusive or). Encode with `wire::put(w, v)`, decode with `wire::get<T>(r)`.
// The body union has its own text form, which never shows secrets.

#include <QDebug>
#include <QHash>
#include <QString>
#include <type_traits>

#include "apps/tessaro/bridge_generated/codec.h"
#include "wire_codec/schema/all_types.h"

namespace bridge {

struct QtSide {
    using Text = QString;
    using Bytes = QByteArray;
    template <class T>
    using List = QList<T>;
};

using WireSide = QtSide;
WIRE_SCHEMA_ALIASES()

// "ItemBodyDto.login(username: ann, password: ***, urls: [LoginUrlDto(url: a.example,
// matchMode: UrlMatchModeDto.baseDomain)], totp: null, notes: null)". Secret fields
// print as "***" when present, so the text can go to logs and error reports.
QString toString(const ItemBodyDto& body);
QDebug operator<<(QDebug d, const ItemBodyDto& body);

// "UrlMatchModeDto.never", "ReminderKindDto.expiry", "AnchorUnitDto.halfYear".
template <wire::WireEnum E>
QString toString(E value) {
    return QString::fromStdString(wire::enumText(value));
}

namespace detail {

template <class T>
struct IsQList : std::false_type {};
template <class T>
struct IsQList<QList<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
size_t hashOf(const T& v) {
    if constexpr (wire::UnionWrapper<T>) {
        return ::qHash(v.tag()) ^
               std::visit([](const auto& alt) { return hashOf(alt); }, v.variant());
    } else if constexpr (wire::Record<T>) {
        size_t h = 0;
        std::apply([&](const auto&... f) { ((h ^= hashOf(f)), ...); }, v.wireFields());
        return h;
    } else if constexpr (IsOptional<T>::value) {
        return v ? hashOf(*v) * 31 + 1 : 0;
    } else if constexpr (IsQList<T>::value) {
        size_t h = 17;
        for (const auto& e : v)
            h = h * 31 + hashOf(e);
        return h;
    } else if constexpr (std::is_enum_v<T>) {
        return ::qHash(static_cast<int32_t>(v));
    } else {
        return ::qHash(v);
    }
}

}  // namespace detail

template <class T>
requires wire::Record<T> || wire::UnionWrapper<T> size_t qHash(const T& value, size_t seed = 0) {
    return detail::hashOf(value) ^ seed;
}

}  // namespace bridge

namespace wire {

// A list of summaries (the list calls' replies, 10,000 rows and more) is read with each row's
// texts in place first: the texts that recur from row to row (kinds, vault ids, tags, hosts)
// become one shared QString each instead of one per row. The values are those of the record's
// own codec.
template <>
struct Codec<QList<bridge::ItemSummary>> {
    static void write(Writer& w, const QList<bridge::ItemSummary>& v) {
        bridge::writeList(w, v, [&](const bridge::ItemSummary& e) { put(w, e); });
    }
    static QList<bridge::ItemSummary> read(Reader& r);
};

}  // namespace wire
