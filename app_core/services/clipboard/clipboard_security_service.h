#pragma once

// The only way App puts a secret on the clipboard: as concealed content (the host marks it for
// clipboard managers; without the host, the plain copy carries the KDE password-manager hint),
// cleared after the chosen seconds, but only while the clipboard still holds that very value.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/state/state.h"

namespace tessaro {

class ClipboardAdapter {
public:
    virtual ~ClipboardAdapter() = default;
    virtual QCoro::Task<void> setText(QString text, bool concealed = false,
                                      std::optional<int> expiresInSeconds = std::nullopt) = 0;
    virtual QCoro::Task<std::optional<QString>> getText() = 0;
};

// The host's "setConcealed" on "local.tessaro.secure_clipboard", else the system clipboard.
class SystemClipboardAdapter final : public ClipboardAdapter {
public:
    explicit SystemClipboardAdapter(std::shared_ptr<platform::HostMessenger> host);
    QCoro::Task<void> setText(QString text, bool concealed = false,
                              std::optional<int> expiresInSeconds = std::nullopt) override;
    QCoro::Task<std::optional<QString>> getText() override;

    // The MIME type and value that tell clipboard managers to keep the value out of history.
    static inline const QString kConcealedMarker = QStringLiteral("x-kde-passwordManagerHint");

private:
    std::shared_ptr<platform::HostMessenger> _host;
};

// Its state: whether it owns clipboard content right now.
class ClipboardSecurityService : public state::Notifier<bool> {
public:
    ClipboardSecurityService(std::shared_ptr<ClipboardAdapter> adapter,
                             std::shared_ptr<platform::Clock> clock);
    ~ClipboardSecurityService() override;

    QCoro::Task<void> copySensitive(QString text, int seconds);
    // True when it emptied the clipboard.
    QCoro::Task<bool> clearIfStillOwned();

    bool owns() const { return state(); }

private:
    std::shared_ptr<ClipboardAdapter> _adapter;
    std::shared_ptr<platform::Clock> _clock;
    std::optional<QString> _owned;
    std::unique_ptr<platform::Timer> _clearTimer;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// A PNG image through the host ("setImagePng"); failures reach the caller.
QCoro::Task<void> copyPngToClipboard(std::shared_ptr<platform::HostMessenger> host,
                                     QByteArray bytes);

extern const state::NotifierProvider<ClipboardSecurityService> clipboardSecurityServiceProvider;

extern const state::Provider<bool> hasSensitiveClipboardProvider;

}  // namespace tessaro
