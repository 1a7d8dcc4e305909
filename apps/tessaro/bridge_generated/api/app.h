#pragma once

// The core's app module.

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace app {

// Liveness check: the core answers a text (start-up sends "startup" and logs the answer).
QCoro::Task<QString> ping(QString tag);

// The core's version, build type, source commit, build time and target.
QCoro::Task<bridge::AppVersionInfo> versionInfo();

}  // namespace app
