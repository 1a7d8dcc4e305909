#pragma once

#include <QString>
#include <stdexcept>

namespace tessaro::state {

// A provider without a usable default was read before start-up bound it. The message names the
// provider ("preferencesServiceProvider must be overridden by host app").
class ProviderNotBound : public std::logic_error {
public:
    explicit ProviderNotBound(const QString& message) : std::logic_error(message.toStdString()) {}
};

// A provider reached itself through what it watches.
class ProviderCycle : public std::logic_error {
public:
    explicit ProviderCycle(const QString& name)
        : std::logic_error(("provider cycle through " + name).toStdString()) {}
};

// A Ref was used after its container went away.
class ProviderDisposed : public std::logic_error {
public:
    explicit ProviderDisposed(const QString& name)
        : std::logic_error((name + " was used after its container was disposed").toStdString()) {}
};

}  // namespace tessaro::state
