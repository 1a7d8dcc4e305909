#pragma once

// The link from a weak, reused or breached login to the site's own password-change page.
//
//   shouldOfferChangePassword(item)   a login with a URL that is flagged, or whose password is
//                                     set but shorter than 12 characters
//   changePasswordOrigin(url)         the https origin of an item URL (none when unusable; only
//                                     http and https addresses count)
//   openChangePasswordPage(url)       probes "<origin>/.well-known/change-password" (HEAD, 4 s
//                                     time-outs, redirects followed) and opens it when it answers
//                                     200-399, else the origin; an unusable URL opens nothing
//   ChangePasswordButton(item)        "Change password on website", "Opening…" meanwhile

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "design_system/controls/velto_button.h"

namespace tessaro::ui {

bool shouldOfferChangePassword(const VaultItem& item);

// Scheme https, the host, and the port only when it is named and is not 443 (a port that is
// the default of the address's own scheme counts as not named).
std::optional<QUrl> changePasswordOrigin(const QString& url);

struct ChangePasswordOptions {
    std::chrono::milliseconds timeout{4000};
    // Opens the page in the browser; the system's default handler when empty. A failure to
    // start the browser reaches the caller as an exception.
    std::function<void(const QUrl&)> openUrl;
    // Certificate authorities trusted besides the system's (tests).
    QList<QSslCertificate> extraCaCertificates;
};

QCoro::Task<void> openChangePasswordPage(QString url, ChangePasswordOptions options = {});

class ChangePasswordButton : public VeltoButton {
    Q_OBJECT
public:
    explicit ChangePasswordButton(VaultItem item, ChangePasswordOptions options = {},
                                  QWidget* parent = nullptr);
    bool isOpening() const { return _opening; }

signals:
    // The attempt to open the page failed (the caller's error handling shows it).
    void openFailed(QString error);

protected:
    void changeEvent(QEvent* event) override;

private:
    void press();
    void setOpening(bool opening);
    QString idleLabel() const;

    VaultItem _item;
    ChangePasswordOptions _options;
    bool _opening = false;
};

}  // namespace tessaro::ui
