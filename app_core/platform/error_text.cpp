/*
 * Turns errors into text, reading what() as UTF-8; an exception pointer is rethrown because its
 * type shows only in a catch.
 */
#include "app_core/platform/error_text.h"

namespace tessaro::platform {

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

QString errorText(const std::exception_ptr& e) {
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return errorText(x);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace tessaro::platform
