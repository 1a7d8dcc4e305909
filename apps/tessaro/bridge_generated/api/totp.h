#pragma once

// The core's totp module: the one-time code of a seed at this moment.

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace totp {

// `seed` as stored in the item (a Base32 secret or an otpauth:// link);
// invalidInput when it is not a usable seed.
QCoro::Task<bridge::TotpCode> generateTotp(QString seed);

}  // namespace totp
