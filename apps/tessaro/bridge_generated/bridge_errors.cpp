/*
 * Builds the panic failure, with a prefixed what() text and the bare message.
 */
#include "apps/tessaro/bridge_generated/bridge_errors.h"

namespace bridge {

// The base is initialised first, so it copies the text before the move empties it.
CorePanic::CorePanic(QString message)
    : CallFailure(QStringLiteral("the core function panicked: ") + message),
      _message(std::move(message)) {}

}  // namespace bridge
