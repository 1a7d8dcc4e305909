#pragma once

// Pairing on the local network, as both sides see it: the QR view of a hosting computer's
// payload, the nearby-devices dialog (a 3-second search, the hosts found, the six-digit code of
// the chosen one), and reading a payload from the clipboard or from a QR code in a picture.
//
//   showNearbyDevices(context, service, {confirmTarget, currentFingerprint})  the dialog; the
//       pairing, or none when dismissed
//   pickLanJoin(...)       the sync settings page's way into that dialog
//   scanQrPayload(ref, context)  the clipboard's payload, else one from a picked image

#include <QImage>
#include <QList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"
#include "vault_ui/sync/lan_pairing_payload.h"

class VeltoButton;
class VeltoInput;
class VeltoLabel;
class QVBoxLayout;

namespace tessaro {
class SyncService;
}

namespace tessaro::ui {

// The payload as a QR code: black on white in a white box with a 12-pixel margin and rounded
// corners, in both themes.
class LanPairingQr : public QWidget {
    Q_OBJECT
public:
    LanPairingQr(LanPairingPayload payload, int size, QWidget* parent = nullptr);
    const LanPairingPayload& payload() const { return _payload; }
    const QImage& code() const { return _code; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LanPairingPayload _payload;
    int _size;
    QImage _code;
};

using LanConfirmTarget = std::function<QCoro::Task<bool>(QString fingerprint)>;

struct NearbyOptions {
    LanConfirmTarget confirmTarget;
    std::optional<QString> currentFingerprint;
};

// The panel inside the nearby-devices dialog.
class NearbyDevicesPanel : public QWidget {
    Q_OBJECT
public:
    NearbyDevicesPanel(std::shared_ptr<SyncService> service, NearbyOptions options,
                       std::function<void(LanPaired)> onPaired, QWidget* parent = nullptr);

    bool searching() const { return _searching; }
    bool pairing() const { return _pairing; }
    const QList<LanPeer>& peers() const { return _peers; }
    std::optional<LanPeer> selected() const { return _selected; }
    std::optional<QString> error() const { return _error; }
    QString code() const;

    QCoro::Task<void> search();
    QCoro::Task<void> choose(LanPeer peer);
    QCoro::Task<void> pair();

private:
    void rebuild();
    void codeEdited(const QString& text);

    std::shared_ptr<SyncService> _service;
    NearbyOptions _options;
    std::function<void(LanPaired)> _onPaired;
    QList<LanPeer> _peers;
    bool _searching = true;
    std::optional<LanPeer> _selected;
    QString _code;
    bool _pairing = false;
    std::optional<QString> _error;
    std::exception_ptr _failure;  // behind `_error`, told again in a new language
    QVBoxLayout* _column = nullptr;
    VeltoInput* _codeField = nullptr;
    VeltoButton* _connect = nullptr;
};

QCoro::Task<std::optional<LanPaired>> showNearbyDevices(QWidget* context,
                                                        std::shared_ptr<SyncService> service,
                                                        NearbyOptions options = {});

QCoro::Task<std::optional<LanPaired>> pickLanJoin(QWidget* context,
                                                  std::shared_ptr<SyncService> service,
                                                  LanConfirmTarget confirmTarget,
                                                  std::optional<QString> currentFingerprint);

QCoro::Task<std::optional<LanPairingPayload>> scanQrPayload(state::ProviderContainer& ref,
                                                            QWidget* context);

}  // namespace tessaro::ui
