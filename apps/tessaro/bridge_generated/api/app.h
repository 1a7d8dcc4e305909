#pragma once

// The core's app module.

#include <QString>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_APP_CALLS(X)                                         \
    /* Liveness check: the core answers a text (start-up sends       \
       "startup" and logs the answer). */                            \
    X(app, ping, appPing, QString, ARG(QString, tag))                \
    /* The core's version, build type, source commit, build time and \
       target. */                                                    \
    X(app, versionInfo, appVersionInfo, bridge::AppVersionInfo)

TESSARO_APP_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
