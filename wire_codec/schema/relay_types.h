#pragma once

// The relay module: approval on the user's phone of reads asked of a locked
// desktop, the answers the phone seals, the grant they may start and the log.

#include "wire_codec/schema/side.h"

namespace wire::schema {

// A request as the phone answers it. `expiresAt` is in whole seconds.
template <class S>
struct RelayRequestDto {
    uint8_t version = 2;
    Text<S> id;
    Text<S> client;
    bool clientVerified = false;
    std::optional<Text<S>> itemRef;
    Text<S> action;  // "get", "search", "list", "projects", "project", "ref", "fill"
    Text<S> target;
    std::optional<Text<S>> field;
    std::optional<Text<S>> scope;  // "values" for all values of a project stage
    Text<S> extra;
    int64_t expiresAt = 0;
    std::optional<Text<S>> reserved;  // always absent
    WIRE_RECORD(RelayRequestDto, version, id, client, clientVerified, itemRef, action, target,
                field, scope, extra, expiresAt, reserved)
};

template <class S>
struct RelayPendingDto {
    Text<S> id;
    Text<S> client;
    std::optional<Text<S>> itemRef;
    Text<S> action;
    WIRE_RECORD(RelayPendingDto, id, client, itemRef, action)
};

template <class S>
struct RelayDesktopStatusDto {
    Text<S> status;
    std::optional<Text<S>> detail;
    WIRE_RECORD(RelayDesktopStatusDto, status, detail)
};

template <class S>
struct RelayGrantDto {
    Text<S> client;
    uint32_t secondsLeft = 0;
    bool verified = false;
    WIRE_RECORD(RelayGrantDto, client, secondsLeft, verified)
};

template <class S>
struct RelayKeyPair {
    Text<S> secret;
    Text<S> publicKey;
    WIRE_RECORD(RelayKeyPair, secret, publicKey)
    static constexpr std::string_view wireSecrets = "secret";
};

template <class S>
struct RelayPreviewDto {
    Text<S> resolvedTarget;
    Text<S> itemTitle;
    Text<S> resolvedField;
    bool revealsValue = false;
    WIRE_RECORD(RelayPreviewDto, resolvedTarget, itemTitle, resolvedField, revealsValue)
};

template <class S>
struct RelayLogDto {
    int64_t at = 0;  // ms
    Text<S> client;
    bool clientVerified = false;
    std::optional<Text<S>> itemRef;
    Text<S> action;
    Text<S> target;
    std::optional<Text<S>> field;
    std::optional<Text<S>> scope;
    Text<S> outcome;
    bool delivered = false;
    std::optional<Text<S>> reference;
    std::optional<Text<S>> device;  // "phone" for rows of the phone role
    std::optional<List<S, Text<S>>> items;
    std::optional<Text<S>> endReason;
    WIRE_RECORD(RelayLogDto, at, client, clientVerified, itemRef, action, target, field, scope,
                outcome, delivered, reference, device, items, endReason)
};

}  // namespace wire::schema

#define WIRE_RELAY_TEMPLATES(X) \
    X(RelayRequestDto)          \
    X(RelayPendingDto)          \
    X(RelayDesktopStatusDto)    \
    X(RelayGrantDto)            \
    X(RelayKeyPair)             \
    X(RelayPreviewDto)          \
    X(RelayLogDto)
