#pragma once

// App's view of every wire type of the core bridge: the shared record
// templates with Qt types (QString text, QByteArray bytes, QList lists,
// std::optional for optional values, qint64-wide milliseconds for times).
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
#include "wire_codec/schema/app_types.h"
#include "wire_codec/schema/item_types.h"
#include "wire_codec/schema/project_types.h"
#include "wire_codec/schema/reminder_types.h"

namespace bridge {

struct QtSide {
    using Text = QString;
    using Bytes = QByteArray;
    template <class T>
    using List = QList<T>;
};

using wire::schema::AnchorUnitDto;
using wire::schema::ReminderKindDto;
using wire::schema::UrlMatchModeDto;

using SecurityDto = wire::schema::SecurityDto<QtSide>;
using AttachmentDto = wire::schema::AttachmentDto<QtSide>;
using CustomFieldDto = wire::schema::CustomFieldDto<QtSide>;
using LoginUrlDto = wire::schema::LoginUrlDto<QtSide>;
using ItemSummary = wire::schema::ItemSummary<QtSide>;
using ItemDetail = wire::schema::ItemDetail<QtSide>;
using ItemInput = wire::schema::ItemInput<QtSide>;
using ItemFilter = wire::schema::ItemFilter<QtSide>;
using ReminderDto = wire::schema::ReminderDto<QtSide>;
using ReminderAnchorDto = wire::schema::ReminderAnchorDto<QtSide>;
using ProjectEnvironmentDto = wire::schema::ProjectEnvironmentDto<QtSide>;
using ProjectLinkDto = wire::schema::ProjectLinkDto<QtSide>;
using ProjectVariableDto = wire::schema::ProjectVariableDto<QtSide>;
using VariableValueDto = wire::schema::VariableValueDto<QtSide>;
using ResolvedStageDto = wire::schema::ResolvedStageDto<QtSide>;
using ResolvedVariableDto = wire::schema::ResolvedVariableDto<QtSide>;
using ResolvedLinkDto = wire::schema::ResolvedLinkDto<QtSide>;
using ItemHistoryEntryDto = wire::schema::ItemHistoryEntryDto<QtSide>;
using AppVersionInfo = wire::schema::AppVersionInfo<QtSide>;

using ItemBodyDto = wire::schema::ItemBodyDto<QtSide>;
template <class R>
using ItemBodyDtoPatterns = wire::schema::ItemBodyDtoPatterns<QtSide, R>;
#define TESSARO_QT_BODY_ALIAS(tag, name, Type, kind) using Type = wire::schema::Type<QtSide>;
WIRE_ITEM_BODY_VARIANTS(TESSARO_QT_BODY_ALIAS)
#undef TESSARO_QT_BODY_ALIAS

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
