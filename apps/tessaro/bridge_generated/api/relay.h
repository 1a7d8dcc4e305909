#pragma once

// The core's relay module: approval on the paired phone of reads asked of
// this desktop while its vault is locked, and this device's answers when it
// acts as the phone. Only the relay service calls these.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_RELAY_CALLS(X)                                                               \
    /* The grant running on this desktop; none when no grant runs. */                        \
    X(relay, relayActiveGrant, relayRelayActiveGrant, std::optional<bridge::RelayGrantDto>)  \
    /* The sealed answer envelopes, posted to the relay web service unchanged. */            \
    X(relay, relayAnswerAllow, relayRelayAnswerAllow, QString,                               \
      ARG(bridge::RelayRequestDto, request))                                                 \
    X(relay, relayAnswerDeny, relayRelayAnswerDeny, QString,                                 \
      ARG(bridge::RelayRequestDto, request))                                                 \
    /* 0 minutes: this once. */                                                              \
    X(relay, relayAnswerGrant, relayRelayAnswerGrant, QString,                               \
      ARG(bridge::RelayRequestDto, request), ARG(uint32_t, minutes))                         \
    /* The authentication key of the open vault (FfiError while locked). */                  \
    X(relay, relayAuthKey, relayRelayAuthKey, QString)                                       \
    X(relay, relayDesktopHistory, relayRelayDesktopHistory, QList<bridge::RelayLogDto>)      \
    /* Hands a woken request over; the core talks to the relay web service from then on.     \
       The relay service passes its API base first. */                                       \
    X(relay, relayDesktopStart, relayRelayDesktopStart, void, ARG(QString, apiBase),         \
      ARG(QString, accountToken), ARG(QString, deviceSecret), ARG(QString, authKey),         \
      ARG(QString, requestId))                                                               \
    /* None: the core no longer tracks the request. */                                       \
    X(relay, relayDesktopStatus, relayRelayDesktopStatus,                                    \
      std::optional<bridge::RelayDesktopStatusDto>, ARG(QString, requestId))                 \
    X(relay, relayDevicePubkey, relayRelayDevicePubkey, QString, ARG(QString, deviceSecret)) \
    X(relay, relayEndGrantHere, relayRelayEndGrantHere, bool)                                \
    /* Once per installation; only `secret` is kept. */                                      \
    X(relay, relayGenerateDeviceKey, relayRelayGenerateDeviceKey, bridge::RelayKeyPair)      \
    X(relay, relayGroupId, relayRelayGroupId, QString, ARG(QString, authKey))                \
    X(relay, relayPending, relayRelayPending, std::optional<bridge::RelayPendingDto>,        \
      ARG(QString, requestId))                                                               \
    X(relay, relayPreview, relayRelayPreview, bridge::RelayPreviewDto, ARG(QString, target), \
      ARG(std::optional<QString>, field))                                                    \
    /* Tells the core that a woken request failed on this side. */                           \
    X(relay, relayPutAnswer, relayRelayPutAnswer, void, ARG(QString, requestId),             \
      FIXED(std::optional<QString>), FIXED(bool, false), ARG(std::optional<QString>, error))

TESSARO_RELAY_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
