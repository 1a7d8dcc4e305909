/*
 * Lets a new device join a vault that already exists on another one: the user picks a sync method,
 * completes its connection and enters the master password. The choice and the connection details
 * are fields of the page, and rebuild clears the column and builds it again from them, so handlers
 * change the fields first and then rebuild. providerReady tells whether the chosen method has what
 * it needs, which reveals the password field and the submit button. submit puts everything into
 * one request for the auth service and, when the remote holds several vaults, asks for one and
 * runs again with its id. The coroutines hold a QPointer to the page and check it after resuming,
 * because the page can be closed while they wait.
 */
#include "vault_ui/sync/bootstrap_from_sync_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/models/auth_state.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/sync/lan_pairing.h"
#include "vault_ui/sync/sync_platform.h"
#include "vault_ui/sync/sync_texts.h"
#include "vault_ui/sync/sync_widgets.h"
#include "vault_ui/utils/costly_derivation.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro::ui {

namespace {

// These strings go into the request's provider field and into the object names of the tabs, so
// they are identifiers: they must not be translated or changed for display. The return after the
// switch is reached only by a value outside the enum.
QString methodText(BootstrapFromSyncPage::Method m) {
    switch (m) {
        case BootstrapFromSyncPage::Method::icloud:
            return QStringLiteral("icloud");
        case BootstrapFromSyncPage::Method::localFolder:
            return QStringLiteral("local_folder");
        case BootstrapFromSyncPage::Method::webdav:
            return QStringLiteral("webdav");
        case BootstrapFromSyncPage::Method::dropbox:
            return QStringLiteral("dropbox");
        case BootstrapFromSyncPage::Method::lan:
            return QStringLiteral("lan");
    }
    return {};
}

// The visible counterpart of methodText. Product and protocol names read the same in both
// languages; only the folder and the nearby devices are translated.
QString methodLabel(const AppLocalizations& l10n, BootstrapFromSyncPage::Method m) {
    switch (m) {
        case BootstrapFromSyncPage::Method::icloud:
            return QStringLiteral("iCloud");
        case BootstrapFromSyncPage::Method::localFolder:
            return l10n.pick("Local folder", "本地文件夹");
        case BootstrapFromSyncPage::Method::webdav:
            return QStringLiteral("WebDAV");
        case BootstrapFromSyncPage::Method::dropbox:
            return QStringLiteral("Dropbox");
        case BootstrapFromSyncPage::Method::lan:
            return l10n.pick("Nearby devices", "附近的设备");
    }
    return {};
}

// Every method that is neither a local folder nor a nearby device gets the cloud icon, and so
// would a newly added one.
VeltoIcons methodIcon(BootstrapFromSyncPage::Method m) {
    switch (m) {
        case BootstrapFromSyncPage::Method::localFolder:
            return VeltoIcons::folder;
        case BootstrapFromSyncPage::Method::lan:
            return VeltoIcons::device;
        default:
            return VeltoIcons::cloud;
    }
}

// Turns a blank field into no value, so that an empty certificate fingerprint is passed on as
// absent and not as an empty text to compare with.
std::optional<QString> nonEmpty(const QString& s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// A rounded box in a fill token holding a row.
class Box final : public QWidget {
public:
    // The colours are given as members of the colour scheme and not as values. They are looked up
    // at every paint, so the box follows a change of theme. Without an edge member no outline is
    // drawn.
    Box(QColor VeltoColorScheme::*fill, QColor VeltoColorScheme::*edge = nullptr)
        : _fill(fill), _edge(edge) {
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(12, 8, 8, 8);
        _row->setSpacing(8);
        setMinimumHeight(44);
    }
    QHBoxLayout* row() const { return _row; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(_edge ? QPen(c.*_edge, 1) : Qt::NoPen);
        p.setBrush(c.*_fill);
        // The half pixel inset keeps the one pixel outline wholly inside the widget; drawn on the
        // bare rectangle, half of it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QColor VeltoColorScheme::*_fill;
    QColor VeltoColorScheme::*_edge;
    QHBoxLayout* _row;
};

VeltoLabel* text(const QString& t, VeltoLabel::StyleFn style, const char* name = nullptr) {
    auto* l = new VeltoLabel(t, std::move(style));
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

VeltoIcon* tintedIcon(VeltoIcons icon, QColor VeltoColorScheme::*ink, qreal size = 16) {
    auto* i = new VeltoIcon(icon, size);
    // The function looks the colour up in whatever scheme it is given, so the icon is not tied to
    // the colours in use when it was made.
    i->setColorFn([ink](const VeltoColorScheme& c) { return c.*ink; });
    return i;
}

// A method chip of the provider tabs: one unselected button of an exclusive group.
class Tab final : public VeltoPressable {
public:
    Tab(const QString& label, std::function<void()> onTap)
        : _label(label), _onTap(std::move(onTap)) {
        setAccessibleName(label);
        veltoSetAccessibleRole(this, QAccessible::RadioButton);
        // A tab is never shown as checked: choosing a method rebuilds the page, and the tabs make
        // way for that method's fields.
        veltoSetAccessibleChecked(this, false);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    // The text width is rounded up before the padding is added, so the label is not cut by a
    // fraction of a pixel: a width of 50.3 gives 51 + 28 = 79.
    QSize sizeHint() const override {
        const VeltoTextBlock b(_label, VeltoText::rowTitle(velto(this)));
        return {int(std::ceil(b.naturalWidth())) + 28, 38};
    }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(isHovered() ? c.hover : c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        VeltoTextBlock b(_label, VeltoText::rowTitle(c));
        b.setMaxLines(1);
        b.setAlignment(Qt::AlignHCenter);
        const qreal h = b.layout(width()).height;
        b.draw(&p, QPointF(0, (height() - h) / 2), width());
    }

private:
    QString _label;
    std::function<void()> _onTap;
};

// One vault of the picker: a shield icon and the id in a small monospace face.
class VaultRow final : public VeltoPressable {
public:
    VaultRow(const QString& id, std::function<void()> onTap) : _id(id), _onTap(std::move(onTap)) {
        setAccessibleName(id);
        veltoSetAccessibleRole(this, QAccessible::Button);
        // Rows fill the width of the sheet but keep the height of 44 from the size hint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override { return {300, 44}; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        if (isHovered() || isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintVeltoIcon(&p, VeltoIcons::shield, {12 + 8.0, height() / 2.0}, 16, c.accent);
        VeltoTextStyle s = VeltoText::rowTitle(c).withSize(12).withMono(true);
        VeltoTextBlock b(_id, s);
        b.setMaxLines(1);
        // The id starts at 40, behind the icon, and has the width less 48, which leaves 8 free on
        // the right: in a row of 300 it gets 252.
        const qreal h = b.layout(width() - 48).height;
        b.draw(&p, QPointF(40, (height() - h) / 2), width() - 48);
    }

private:
    QString _id;
    std::function<void()> _onTap;
};

}  // namespace

// The container is kept by reference and is still used in the destructor, so it must outlive the
// page.
BootstrapFromSyncPage::BootstrapFromSyncPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.BootstrapFromSyncPage"));
    // The text controllers belong to the page and not to the inputs. A rebuild deletes the inputs,
    // but what was typed stays in the controllers and appears again in the new ones.
    _localPathCtrl = new VeltoTextController(QString(), this);
    _webdavUrlCtrl = new VeltoTextController(QString(), this);
    _webdavUserCtrl = new VeltoTextController(QString(), this);
    _webdavPasswordCtrl = new VeltoTextController(QString(), this);
    _webdavFingerprintCtrl = new VeltoTextController(QString(), this);
    _masterPasswordCtrl = new VeltoTextController(QString(), this);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("bootstrapColumn"));
    _content->setMaximumWidth(460);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(14);
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    // The large stretch factor gives the column nearly all the width until it reaches its maximum
    // of 460; after that the two outer stretches share the rest and keep it centred.
    centre->addWidget(_content, 100);
    centre->addStretch(1);
    fillWithScaffold(this, outer, true);
    // Paired with leaveTall in the destructor.
    AuthWindowMode::enterTall(_ref);
    rebuild();
    retranslateOnLanguageChange(this, [this] { rebuild(); });
    // Started after the first build, so the page appears without waiting for the host. The answer
    // brings its own rebuild.
    runDetached(probeIcloud());
}

// Passes on the unlock state noted at the last hide and does not read the provider again while the
// page is being destroyed.
BootstrapFromSyncPage::~BootstrapFromSyncPage() {
    AuthWindowMode::leaveTall(_ref, _wasUnlocked);
}

// Notes whether the vault was unlocked at the moment the page left the screen, for the destructor
// to use.
void BootstrapFromSyncPage::hideEvent(QHideEvent* event) {
    _wasUnlocked = _ref.read(isUnlockedProvider);
    QWidget::hideEvent(event);
}

// Says whether the chosen method has what submit needs. The depth of the check differs: a folder
// only needs a path that is not empty, whether or not it exists, while WebDAV needs a successful
// connection test and not just filled fields.
bool BootstrapFromSyncPage::providerReady() const {
    if (!_method)
        return false;
    switch (*_method) {
        case Method::icloud:
            return _icloudPath.has_value();
        case Method::localFolder:
            return !_localPath.isEmpty();
        case Method::webdav:
            return _webdavConnected;
        case Method::dropbox:
            return !_dropboxAccessToken.isEmpty();
        case Method::lan:
            // The token is what counts here. A scanned code alone is not enough until pairLan has
            // exchanged it, so the password field stays hidden while pairing runs or after it has
            // failed.
            return _lanHost && _lanPort && _lanFingerprint && _lanToken;
    }
    return false;
}

// The single condition behind the button, the Enter key and refreshReady. The submitting flag in
// it also prevents a second request while one is running.
bool BootstrapFromSyncPage::canSubmit() const {
    return !_submitting && !_masterPasswordCtrl->text().isEmpty() && providerReady();
}

// The password and the error belong to the previous attempt, so both are cleared before the new
// method is shown.
void BootstrapFromSyncPage::chooseMethod(Method method) {
    _method = method;
    _error.reset();
    _masterPasswordCtrl->clear();
    rebuild();
}

// Goes back to the choice of methods. The details of a nearby device are dropped and have to come
// from a new pairing, while the WebDAV connection, the Dropbox tokens and the folder are kept, so
// returning to one of those finds it as it was left.
void BootstrapFromSyncPage::changeMethod() {
    _method.reset();
    _error.reset();
    _masterPasswordCtrl->clear();
    _lanHost.reset();
    _lanPort.reset();
    _lanName.reset();
    _lanFingerprint.reset();
    _lanCode.reset();
    _lanToken.reset();
    rebuild();
}

// Asks the host for the iCloud container. A null or empty answer and a failed call have the same
// result: no path, which the page shows as iCloud being unavailable.
QCoro::Task<void> BootstrapFromSyncPage::probeIcloud() {
    QPointer<BootstrapFromSyncPage> self(this);
    platform::HostChannel channel(_ref.read(hostMessengerProvider),
                                  QStringLiteral("local.tessaro.icloud"));
    try {
        const QString name = QStringLiteral("containerURL");
        const QVariant noArgs;
        const QVariant answer = co_await channel.invokeMethod(name, noArgs);
        if (!self)
            co_return;
        _icloudPath = answer.isNull() || answer.toString().isEmpty()
                          ? std::nullopt
                          : std::optional<QString>(answer.toString());
    } catch (...) {
        if (!self)
            co_return;
    }
    // Set after success and failure alike. It separates "still checking" from "unavailable", since
    // the path is empty in both cases.
    _icloudProbed = true;
    rebuild();
}

// A successful test holds only for the values that were tested, so the first edit afterwards
// withdraws it and rebuilds. Further edits find the flag already cleared and return at once, so
// typing does not rebuild the page at every key.
void BootstrapFromSyncPage::webdavEdited() {
    if (_webdavConnected) {
        _webdavConnected = false;
        rebuild();
    }
}

// Tests the WebDAV details and, if they work, opens the way to the master password. Nothing is
// stored here: submit reads the same controllers again.
QCoro::Task<void> BootstrapFromSyncPage::connectWebDav() {
    QPointer<BootstrapFromSyncPage> self(this);
    // The flag is set before the rebuild so that the new button shows as loading and switching the
    // method is locked.
    _webdavTesting = true;
    _error.reset();
    rebuild();
    auto service = _ref.read(syncServiceProvider);
    const QString fingerprint = _webdavFingerprintCtrl->text().trimmed();
    try {
        // URL, user name and fingerprint are trimmed, but the password is passed as typed, because
        // spaces can be part of it. submit treats the four values the same way, so what was tested
        // is what gets sent.
        auto step1 = service->testWebDavConnection(
            _webdavUrlCtrl->text().trimmed(), _webdavUserCtrl->text().trimmed(),
            _webdavPasswordCtrl->text(), nonEmpty(fingerprint));
        co_await step1;
        if (self) {
            _webdavConnected = true;
            // A request for the next rebuild, which moves the focus to the master password once
            // and clears the flag.
            _focusPassword = true;
        }
    } catch (...) {
        if (self)
            _error = webDavErrorSentence(AppLocalizations::of(self), std::current_exception(),
                                         QStringLiteral("webdav"), self);
    }
    // Reached after success and failure, so the loading state ends either way. If the page is
    // gone, there is nothing left to update.
    if (self) {
        _webdavTesting = false;
        rebuild();
    }
}

// Runs the authorization in the browser: the service supplies an address, the opener shows it, and
// the service then waits for the tokens. The tokens are only kept in the page until submit sends
// them.
QCoro::Task<void> BootstrapFromSyncPage::connectDropbox() {
    QPointer<BootstrapFromSyncPage> self(this);
    _dropboxConnecting = true;
    _error.reset();
    rebuild();
    auto service = _ref.read(syncServiceProvider);
    const SyncUrlOpener open = _ref.read(syncUrlOpenerProvider);
    try {
        auto step2 = service->dropboxOauthStart();
        const QString url = co_await step2;
        open(QUrl(url));
        // The failure is kept in a variable because C++ does not allow co_await inside a catch
        // block, and cancelling the authorization has to be awaited.
        std::exception_ptr waitFailed;
        DropboxTokens tokens;
        try {
            auto step3 = service->dropboxOauthWait();
            tokens = co_await step3;
        } catch (...) {
            waitFailed = std::current_exception();
        }
        if (waitFailed) {
            // A wait that failed still leaves an authorization that was started, so it is
            // cancelled before the error goes on.
            auto step4 = service->dropboxOauthCancel();
            co_await step4;
            // Hands the failure to the outer catch, which treats it like one from the start of the
            // flow.
            std::rethrow_exception(waitFailed);
        }
        if (!self)
            co_return;
        _dropboxAccessToken = tokens.accessToken;
        _dropboxRefreshToken = tokens.refreshToken;
        _focusPassword = true;
        ToastManager::show(this, AppLocalizations::of(this).pick("Dropbox authorization complete",
                                                                 "Dropbox 授权完成"));
    } catch (...) {
        if (self) {
            const std::exception_ptr e = std::current_exception();
            // A cancellation is recognised by this word in the error text, so it depends on that
            // wording. It is the user's own doing and gets a neutral toast; any other failure is
            // shown as an error on the page.
            if (friendlyErrorText(e).contains(QLatin1String("cancelled"))) {
                ToastManager::show(
                    this, AppLocalizations::of(this).pick("Authorization cancelled", "已取消授权"),
                    {.icon = VeltoIcons::info, .tone = ToastTone::info});
            } else {
                _error = friendlyError(e, {.context = QStringLiteral("oauth"), .ctx = this});
            }
        }
    }
    if (self) {
        _dropboxConnecting = false;
        rebuild();
    }
}

// The dialog does the pairing itself and returns a finished result with a token, so pairLan is not
// needed on this path and the password can be asked for at once.
QCoro::Task<void> BootstrapFromSyncPage::nearby() {
    QPointer<BootstrapFromSyncPage> self(this);
    auto service = _ref.read(syncServiceProvider);
    auto dialog = showNearbyDevices(this, service);
    const std::optional<LanPaired> paired = co_await dialog;
    if (!paired || !self)
        co_return;
    _error.reset();
    _method = Method::lan;
    _lanHost = paired->host;
    _lanPort = paired->port;
    _lanName = paired->name;
    _lanFingerprint = paired->fingerprint;
    // There is no pairing code on this path. One left from an earlier scan is removed, so that
    // submit does not send it along with the new token.
    _lanCode.reset();
    _lanToken = paired->token;
    _masterPasswordCtrl->clear();
    _focusPassword = true;
    rebuild();
}

// A QR code supplies the address, the fingerprint and a pairing code, but neither a token nor a
// device name. The page therefore first shows the pairing row and then lets pairLan exchange the
// code for a token.
QCoro::Task<void> BootstrapFromSyncPage::scan() {
    QPointer<BootstrapFromSyncPage> self(this);
    auto reading = scanQrPayload(_ref, this);
    const std::optional<LanPairingPayload> payload = co_await reading;
    if (!payload || !self)
        co_return;
    _error.reset();
    _method = Method::lan;
    _lanHost = payload->host;
    _lanPort = payload->port;
    // The code does not name the device, and a name from an earlier pairing would be the wrong
    // one.
    _lanName.reset();
    _lanFingerprint = payload->fingerprint;
    _lanCode = payload->code;
    // A token from an earlier pairing would make providerReady true for a device that has not been
    // paired yet.
    _lanToken.reset();
    _masterPasswordCtrl->clear();
    rebuild();
    ToastManager::show(this,
                       AppLocalizations::of(this).pick("Connection details read from the QR code",
                                                       "已从二维码读取连接信息"));
    auto pairing = pairLan();
    co_await pairing;
}

// Exchanges the scanned code for a token. With any of the four details missing there is nothing to
// exchange, and it returns without an error.
QCoro::Task<void> BootstrapFromSyncPage::pairLan() {
    if (!_lanHost || !_lanPort || !_lanFingerprint || !_lanCode)
        co_return;
    QPointer<BootstrapFromSyncPage> self(this);
    _lanPairing = true;
    _error.reset();
    rebuild();
    auto service = _ref.read(syncServiceProvider);
    try {
        auto step5 = service->lanPair(*_lanHost, *_lanPort, *_lanFingerprint, *_lanCode);
        const QString token = co_await step5;
        if (self) {
            // Stored only on success. After a failure the token stays empty, and buildFields reads
            // that, together with the cleared pairing flag, as "couldn't connect".
            _lanToken = token;
            _focusPassword = true;
        }
    } catch (...) {
        if (self)
            _error = friendlyError(std::current_exception(),
                                   {.context = QStringLiteral("lan"), .ctx = self});
    }
    if (self) {
        _lanPairing = false;
        rebuild();
    }
}

// Lets the user choose the sync folder. Cancelling returns before anything is changed, so an
// earlier path stays in place.
QCoro::Task<void> BootstrapFromSyncPage::pickFolder() {
    QPointer<BootstrapFromSyncPage> self(this);
    const SyncFileChooser choose = _ref.read(syncFolderChooserProvider);
    try {
        auto asking = choose(this);
        const std::optional<QString> folder = co_await asking;
        if (!self || !folder)
            co_return;
        _localPath = *folder;
        // A chosen folder appears as the hint of the field, which buildFields takes from
        // _localPath. Typed text would cover that hint, so it is cleared.
        _localPathCtrl->clear();
    } catch (...) {
        if (!self)
            co_return;
        _error = friendlyError(std::current_exception(),
                               {.context = QStringLiteral("pick_folder"), .ctx = self});
    }
    // Reached with a new folder as well as with an error to show.
    rebuild();
}

// Sends the join request. The first call has no target vault; if the remote turns out to hold
// several, the user picks one and the function calls itself with that id.
QCoro::Task<void> BootstrapFromSyncPage::submit(std::optional<QString> targetVaultId) {
    if (!_method)
        co_return;
    QPointer<BootstrapFromSyncPage> self(this);
    state::ProviderContainer& ref = _ref;
    // Set before the rebuild, so the new submit button is disabled and shows as loading while the
    // request runs.
    _submitting = true;
    _error.reset();
    rebuild();
    // Only the details of the chosen method are copied. The page may still hold details of methods
    // tried earlier, and these must stay out of the request.
    SyncBootstrapRequest request;
    request.provider = methodText(*_method);
    if (*_method == Method::icloud)
        request.folder = _icloudPath;
    if (*_method == Method::localFolder)
        request.folder = _localPath;
    if (*_method == Method::webdav) {
        request.webdavUrl = _webdavUrlCtrl->text().trimmed();
        request.webdavUsername = _webdavUserCtrl->text().trimmed();
        request.webdavPassword = _webdavPasswordCtrl->text();
        request.webdavCertificateFingerprint = nonEmpty(_webdavFingerprintCtrl->text().trimmed());
    }
    if (*_method == Method::dropbox) {
        request.dropboxAccessToken = _dropboxAccessToken;
        request.dropboxRefreshToken = _dropboxRefreshToken;
    }
    if (*_method == Method::lan) {
        request.lanHost = _lanHost;
        request.lanPort = _lanPort;
        request.lanFingerprint = _lanFingerprint;
        // The code is present only after a scan; after the nearby devices dialog it is empty and
        // the token stands alone.
        request.lanPairingCode = _lanCode;
        request.lanToken = _lanToken;
    }
    // Not trimmed, since a space at either end can be part of the password.
    request.masterPassword = _masterPasswordCtrl->text();
    request.targetVaultId = targetVaultId;
    auto auth = ref.notifier(authServiceProvider);
    // The failure is kept and dealt with after the try block, because that path may await the
    // vault picker, which a catch block does not allow.
    std::exception_ptr failed;
    bool joined = false;
    try {
        // A key file asking a costlier derivation than ours is opened only once agreed.
        auto step6 = withDerivationConsent(this, ref.read(keyDerivationServiceProvider),
                                           [&]() -> QCoro::Task<void> {
                                               auto joining = auth->bootstrapFromSync(request);
                                               co_await joining;
                                           });
        joined = co_await step6;
    } catch (...) {
        failed = std::current_exception();
    }
    // No exception and no join means the user declined the costlier derivation. The form comes
    // back without an error, with the details still filled in.
    if (!failed && !joined) {
        if (self) {
            _submitting = false;
            rebuild();
        }
        co_return;
    }
    if (!failed) {
        if (self) {
            // The state is set before navigating, so the main page finds an account with an
            // unlocked vault when it opens.
            ref.set(hasVaultProvider, true);
            ref.set(hasAccountProvider, true);
            ref.set(isUnlockedProvider, true);
            ref.read(navigationProvider)->go(QStringLiteral("/"));
            // Setting the providers and navigating can destroy this page, so the pointer is
            // checked again before its fields are used.
            if (self) {
                _submitting = false;
                rebuild();
            }
        }
        co_return;
    }
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // The auth service may have put a described error into its state. That message is preferred,
    // and the text of the exception is used only when the state holds no error.
    const AuthState state = ref.read(authServiceProvider);
    const AuthError* authError = std::get_if<AuthError>(&state);
    const QString message = authError ? authError->message : friendlyErrorText(failed);
    // Several vaults on the remote arrive as a failure whose message carries their ids. For other
    // messages there is no list, and the failure is shown as an error.
    const std::optional<QStringList> ids = parseMultipleVaults(message);
    // If a vault was already chosen, the same answer is reported as an error and not asked again,
    // so the picker cannot come up in an endless loop.
    if (!ids || targetVaultId) {
        _error = authError ? authErrorMessage(l10n, authError->kind, QStringLiteral("bootstrap"),
                                              authError->message)
                           : l10n.pick("Connection failed. Please try again.", "接入失败,请重试。");
    } else {
        auto picking = showVaultPicker(*ids);
        const std::optional<QString> chosen = co_await picking;
        if (!self)
            co_return;
        // The second attempt reads the method, its details and the password from the page once
        // more, so the user has nothing to enter again. It does its own cleanup and error display,
        // hence the return.
        if (chosen) {
            _submitting = false;
            auto again = submit(chosen);
            co_await again;
            co_return;
        }
        // A cancelled choice is shown in the error row, so the user sees why nothing was joined.
        _error = l10n.pick("Selection canceled", "已取消选择");
    }
    _submitting = false;
    rebuild();
}

// Shows one row for each id in a sheet and returns the chosen one, or none when the sheet is
// dismissed. Nothing after the await uses the page, so checking that it still exists is left to
// the caller.
QCoro::Task<std::optional<QString>> BootstrapFromSyncPage::showVaultPicker(QStringList ids) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("bootstrapVaultPicker"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(4);
    MobileSheetOverlay* sheet = openMobileSheet(
        this, content,
        {l10n.pick("Multiple vaults on the remote — pick one", "远端有多个保险库,请选择"), 0.7});
    // The rows and the cancel button act through a guarded pointer, so a tap that arrives when the
    // sheet is already gone does nothing.
    QPointer<MobileSheetOverlay> guard(sheet);
    for (const QString& id : ids) {
        auto* row = new VaultRow(id, [guard, id] {
            if (guard)
                guard->finish(QVariant(id));
        });
        row->setObjectName(QStringLiteral("bootstrapVault:") + id);
        column->addWidget(row);
    }
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    ghost.fullWidth = true;
    auto* cancel = new VeltoButton(
        l10n.pick("Cancel", "取消"),
        [guard] {
            if (guard)
                guard->dismiss();
        },
        ghost);
    cancel->setObjectName(QStringLiteral("bootstrapVaultCancel"));
    column->addWidget(cancel);
    sheet->show();
    auto pending = sheet->result();
    const std::optional<QVariant> answer = co_await pending;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

// ---- the view

void BootstrapFromSyncPage::rebuild() {
    // Builds the whole view from the page's fields. The language is looked up from the parent when
    // there is one, and from the page itself otherwise.
    const AppLocalizations& l10n = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    QPointer<BootstrapFromSyncPage> self(this);
    // Clearing the column removes the input being typed into, so its object name and cursor
    // position are noted first. The focus usually sits on a line edit inside the input, hence the
    // walk up through the parents. restoreFocus uses both at the end to find the new input of the
    // same name.
    QString focusedName;
    int cursor = -1;
    if (QWidget* f = QApplication::focusWidget(); f && _content->isAncestorOf(f)) {
        for (QWidget* w = f; w && w != _content; w = w->parentWidget())
            if (auto* in = qobject_cast<VeltoInput*>(w)) {
                focusedName = in->objectName();
                if (in->lineEdit())
                    cursor = in->lineEdit()->cursorPosition();
                break;
            }
    }
    clearLayout(_column);
    _column->addWidget(new TessaroLogo(56), 0, Qt::AlignHCenter);
    auto* title = new VeltoBalancedText(l10n.pick("Connect to existing vault", "接入已有保险库"),
                                        authTitleStyle, Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("bootstrapTitle"));
    _column->addWidget(title);
    _column->addWidget(new VeltoBalancedText(
        l10n.pick("Connect to the sync your other device uses, then enter your master password",
                  "连上原来那台设备用的同步方式,再输入主密码"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, Qt::AlignHCenter));
    // Without a method the page offers the nearby devices card and the tabs; with one it shows
    // that method's fields, followed by the password and the submit button.
    if (!_method) {
        auto* scan = new Box(&VeltoColorScheme::accentSoft);
        scan->setObjectName(QStringLiteral("bootstrapScanCard"));
        scan->row()->setContentsMargins(14, 14, 14, 14);
        auto* inner = new QVBoxLayout;
        inner->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(tintedIcon(VeltoIcons::qr, &VeltoColorScheme::accent));
        head->addWidget(text(l10n.pick("Connect to a nearby device", "连接附近的另一台设备"),
                             [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); }),
                        1);
        inner->addLayout(head);
        inner->addWidget(text(
            l10n.pick("On the computer, turn on “Let a phone or another computer connect here”, "
                      "then find it here and enter the 6-digit code on its screen — or just scan "
                      "its code.",
                      "在电脑上打开「让手机或另一台电脑连过来」,然后在这里找到它、输入它屏幕上的 6 "
                      "位码;或者直接扫它的码。"),
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }));
        VeltoButtonOptions primary;
        primary.size = VeltoButtonSize::sm;
        primary.fullWidth = true;
        primary.leadingIcon = VeltoIcons::device;
        primary.disabled = _submitting;
        auto* nearby = new VeltoButton(
            l10n.pick("Nearby devices", "附近的设备"),
            [self] {
                if (self)
                    runDetached(self->nearby());
            },
            primary);
        nearby->setObjectName(QStringLiteral("bootstrapNearby"));
        // Starts as a copy of the first button's options, so size, full width and the disabled
        // state are the same for both.
        VeltoButtonOptions secondary = primary;
        secondary.variant = VeltoButtonVariant::secondary;
        secondary.leadingIcon = VeltoIcons::qr;
        auto* scanButton = new VeltoButton(
            l10n.pick("Scan", "扫码"),
            [self] {
                if (self)
                    runDetached(self->scan());
            },
            secondary);
        scanButton->setObjectName(QStringLiteral("bootstrapScan"));
        inner->addWidget(nearby);
        inner->addWidget(scanButton);
        scan->row()->addLayout(inner, 1);
        _column->addWidget(scan);
        _column->addWidget(
            text(l10n.pick("Or pick the sync method your other device uses",
                           "或者选你在原来那台设备上用的同步方式"),
                 [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }));
        auto* tabs = new QHBoxLayout;
        tabs->setSpacing(8);
        // Nearby devices are not among the tabs, because the two buttons of the card above lead to
        // that method and supply its details in the same step.
        const QList<std::pair<Method, QString>> kinds = {
            {Method::icloud, QStringLiteral("iCloud")},
            {Method::dropbox, QStringLiteral("Dropbox")},
            {Method::webdav, QStringLiteral("WebDAV")},
            {Method::localFolder, l10n.pick("Local folder", "本地文件夹")},
        };
        for (const auto& [kind, name] : kinds) {
            const Method k = kind;
            auto* tab = new Tab(name, [self, k] {
                // The choice is put off to the next turn of the event loop, because the rebuild
                // clears away this very tab while its tap is still being handled.
                if (self)
                    QTimer::singleShot(0, self, [self, k] {
                        if (self)
                            self->chooseMethod(k);
                    });
            });
            tab->setObjectName(QStringLiteral("bootstrapTab:") + methodText(k));
            tabs->addWidget(tab);
        }
        tabs->addStretch(1);
        _column->addLayout(tabs);
    } else {
        buildFields(_column);
    }
    if (_method) {
        VeltoInputOptions o;
        o.controller = _masterPasswordCtrl;
        o.hint =
            l10n.pick("Master password — same as the original device", "主密码 — 与原设备相同");
        o.leadingIcon = VeltoIcons::lock;
        o.obscure = true;
        // Typing only updates the submit button in place. A rebuild at each key would replace the
        // input that is being typed into.
        o.onChanged = [self](const QString&) {
            if (!self)
                return;
            if (auto* b = self->findChild<VeltoButton*>(QStringLiteral("bootstrapSubmit"))) {
                VeltoButtonOptions bo = b->options();
                bo.disabled = !self->canSubmit();
                b->setOptions(bo);
            }
        };
        // The Enter key reaches this handler even when the button is disabled, so it needs the
        // same check.
        o.onSubmitted = [self](const QString&) {
            if (self && self->canSubmit())
                runDetached(self->submit());
        };
        auto* password = new VeltoInput(o);
        password->setObjectName(QStringLiteral("bootstrapMasterPassword"));
        password->setAccessibleName(o.hint.value_or(QString()));
        // The field is hidden but still created, so refreshReady can reveal it without a rebuild
        // while a folder path is being typed.
        password->setVisible(providerReady());
        _column->addWidget(password);
        // These methods end with a connection step, after which the password is the next thing to
        // enter. For iCloud and a folder the focus is not moved.
        const bool autofocus =
            *_method == Method::webdav || *_method == Method::dropbox || *_method == Method::lan;
        if (autofocus && _focusPassword) {
            // Cleared as soon as it is used, so a later rebuild does not pull the focus back to
            // the password.
            _focusPassword = false;
            // Without this, restoreFocus would return the focus to the field that had it before
            // the rebuild.
            focusedName.clear();
            // The focus is set once the rebuild has finished. The input is the timer's context, so
            // the call is dropped if another rebuild removes the input first.
            QTimer::singleShot(0, password, [password] {
                if (password->lineEdit())
                    password->lineEdit()->setFocus();
            });
        }
    }
    if (_error) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(tintedIcon(VeltoIcons::alert, &VeltoColorScheme::danger, 14), 0,
                       Qt::AlignTop);
        row->addWidget(text(
                           *_error,
                           [](const VeltoColorScheme& c) {
                               return VeltoText::rowSubtitle(c).withColor(c.danger);
                           },
                           "bootstrapError"),
                       1);
        _column->addLayout(row);
    }
    if (_method) {
        VeltoButtonOptions o;
        o.size = VeltoButtonSize::lg;
        o.fullWidth = true;
        o.trailingIcon = VeltoIcons::arrow;
        o.loading = _submitting;
        o.disabled = !canSubmit();
        auto* submitButton = new VeltoButton(
            l10n.pick("Connect and sync", "接入并同步"),
            [self] {
                // Checked again at the press, since the options describe the state at the time the
                // button was built or last updated.
                if (self && self->canSubmit())
                    runDetached(self->submit());
            },
            o);
        submitButton->setObjectName(QStringLiteral("bootstrapSubmit"));
        submitButton->setVisible(providerReady());
        _column->addWidget(submitButton);
    }
    // The name is empty when no input of the page had the focus or when the password is about to
    // take it.
    restoreFocus(_content, focusedName, cursor);
}

// Does for the password field and the button what rebuild would do, but in place, for the folder
// field that is being typed into. It finds both by object name, so the names here and in rebuild
// have to match.
void BootstrapFromSyncPage::refreshReady() {
    const bool ready = providerReady();
    for (const char* name : {"bootstrapMasterPassword", "bootstrapSubmit"})
        if (auto* w = _content->findChild<QWidget*>(QLatin1String(name)))
            w->setVisible(ready);
    if (auto* b = _content->findChild<VeltoButton*>(QStringLiteral("bootstrapSubmit"))) {
        VeltoButtonOptions bo = b->options();
        bo.disabled = !canSubmit();
        b->setOptions(bo);
    }
}

// Adds the part that belongs to the chosen method, so a method must be set before the call. Nearby
// devices get a single status row; the other methods get a bar with their name and their own
// fields below it.
void BootstrapFromSyncPage::buildFields(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<BootstrapFromSyncPage> self(this);
    // While a step is running the method cannot be changed, because changeMethod clears details
    // that the step is still going to fill in or use.
    const bool locked = _submitting || _lanPairing || _dropboxConnecting || _webdavTesting;
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    ghost.size = VeltoButtonSize::sm;
    ghost.disabled = locked;
    // Made once before the branch and then placed either in the nearby devices row or in the
    // method bar.
    auto* another = new VeltoButton(
        l10n.pick("Use another method", "换一种方式"),
        [self] {
            if (self)
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->changeMethod();
                });
        },
        ghost);
    another->setObjectName(QStringLiteral("bootstrapChangeMethod"));
    if (*_method == Method::lan) {
        // The row tells three states apart: with a token it is connected, without one it is either
        // still pairing or has failed. The device name is known only after the nearby devices
        // dialog, so a scanned connection gets the general wording.
        const bool connected = _lanToken && _lanHost && _lanPort;
        auto* row =
            new Box(connected ? &VeltoColorScheme::successSoft : &VeltoColorScheme::surfaceMuted);
        row->setObjectName(QStringLiteral("bootstrapLanRow"));
        QString status;
        if (connected)
            status =
                _lanName
                    ? (l10n.isChinese()
                           ? QStringLiteral("已连上「") + *_lanName + QStringLiteral("」")
                           : QStringLiteral("Connected to “") + *_lanName + QStringLiteral("”"))
                    : l10n.pick("Connected to your other device", "已连上另一台设备");
        else if (_lanPairing && _lanHost && _lanPort)
            status = l10n.pick("Connecting…", "正在连接…");
        else
            status = l10n.pick("Couldn't connect to that device", "没连上那台设备");
        auto ink = connected ? &VeltoColorScheme::success : &VeltoColorScheme::textSecondary;
        row->row()->addWidget(tintedIcon(connected ? VeltoIcons::check : VeltoIcons::info, ink));
        row->row()->addWidget(text(
                                  status,
                                  [ink](const VeltoColorScheme& c) {
                                      return VeltoText::rowTitle(c).withColor(c.*ink);
                                  },
                                  "bootstrapLanStatus"),
                              1);
        row->row()->addWidget(another);
        column->addWidget(row);
        return;
    }
    auto* bar = new Box(&VeltoColorScheme::surfaceMuted);
    bar->setObjectName(QStringLiteral("bootstrapMethodBar"));
    bar->row()->addWidget(tintedIcon(methodIcon(*_method), &VeltoColorScheme::textSecondary));
    bar->row()->addWidget(text(
                              methodLabel(l10n, *_method),
                              [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); },
                              "bootstrapMethodLabel"),
                          1);
    bar->row()->addWidget(another);
    column->addWidget(bar);

    // Builds the inputs of the folder and WebDAV forms. The hint doubles as the accessible name,
    // and autocorrect is off because paths, addresses and fingerprints must stay exactly as typed.
    const auto field = [&](VeltoTextController* ctrl, const QString& hint, const char* name,
                           std::optional<VeltoIcons> icon, bool obscure,
                           std::function<void(const QString&)> changed) {
        VeltoInputOptions o;
        o.controller = ctrl;
        o.hint = hint;
        o.leadingIcon = icon;
        o.obscure = obscure;
        o.autocorrect = false;
        o.onChanged = std::move(changed);
        auto* in = new VeltoInput(o);
        in->setObjectName(QLatin1String(name));
        in->setAccessibleName(hint);
        return in;
    };
    switch (*_method) {
        case Method::icloud: {
            const bool ready = _icloudPath.has_value();
            auto* box =
                new Box(ready ? &VeltoColorScheme::successSoft : &VeltoColorScheme::warningSoft);
            box->setObjectName(QStringLiteral("bootstrapIcloudStatus"));
            auto ink = ready ? &VeltoColorScheme::success : &VeltoColorScheme::warning;
            box->row()->addWidget(tintedIcon(ready ? VeltoIcons::check : VeltoIcons::alert, ink), 0,
                                  Qt::AlignTop);
            // The probe flag is tested first. Until the host has answered, the path is empty too,
            // and the page would otherwise report iCloud as unavailable too early.
            const QString t =
                !_icloudProbed ? l10n.pick("Checking iCloud…", "正在检查 iCloud…")
                : ready        ? l10n.pick(
                                     "iCloud is ready — just enter your master password, no setup needed",
                                     "iCloud 已就绪 — 输入主密码即可接入,无需任何配置")
                        : l10n.pick(
                              "iCloud unavailable — sign in to iCloud and enable iCloud Drive in "
                              "System Settings, or use another method",
                              "iCloud 不可用 — 请在系统设置登录 iCloud 并开启 iCloud "
                              "云盘,或改用其他方式");
            box->row()->addWidget(text(
                                      t,
                                      [ink](const VeltoColorScheme& c) {
                                          return VeltoText::rowSubtitle(c).withColor(c.*ink);
                                      },
                                      "bootstrapIcloudText"),
                                  1);
            column->addWidget(box);
            break;
        }
        case Method::localFolder: {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* path =
                field(_localPathCtrl,
                      _localPath.isEmpty()
                          ? l10n.pick("Sync folder path (iCloud / OneDrive shared drive)",
                                      "同步文件夹路径(iCloud / OneDrive 共享盘)")
                          : _localPath,
                      "bootstrapFolderPath", VeltoIcons::folder, false, [self](const QString& t) {
                          if (!self)
                              return;
                          // The field stays as it is while it is typed into.
                          self->_localPath = t.trimmed();
                          // A path typed by hand makes the password field appear at once and
                          // emptying it hides the field again, both without replacing the input
                          // under the cursor.
                          self->refreshReady();
                      });
            row->addWidget(path, 1);
            VeltoButtonOptions secondary;
            secondary.variant = VeltoButtonVariant::secondary;
            auto* browse = new VeltoButton(
                l10n.pick("Browse", "浏览"),
                [self] {
                    if (self)
                        runDetached(self->pickFolder());
                },
                secondary);
            browse->setObjectName(QStringLiteral("bootstrapBrowse"));
            row->addWidget(browse);
            column->addLayout(row);
            break;
        }
        case Method::webdav: {
            const auto edited = [self](const QString&) {
                if (self)
                    self->webdavEdited();
            };
            column->addWidget(field(_webdavUrlCtrl,
                                    l10n.pick("WebDAV server URL", "WebDAV 服务器 URL") +
                                        QStringLiteral(" (https://dav.example.com/tessaro/)"),
                                    "bootstrapWebdavUrl", VeltoIcons::cloud, false, edited));
            auto* pair = new QHBoxLayout;
            pair->setSpacing(8);
            pair->addWidget(field(_webdavUserCtrl, l10n.pick("Username", "用户名"),
                                  "bootstrapWebdavUser", std::nullopt, false, edited));
            pair->addWidget(field(_webdavPasswordCtrl, l10n.pick("Password", "密码"),
                                  "bootstrapWebdavPassword", VeltoIcons::lock, true, edited));
            column->addLayout(pair);
            // The section is also open when a fingerprint has been entered, so a value that
            // affects the connection is not hidden. While there is one, the toggle changes its
            // flag but the field stays visible.
            const bool open = _webdavAdvanced || !_webdavFingerprintCtrl->text().isEmpty();
            auto* toggle = new SyncAdvancedToggle(l10n.pick("Advanced", "高级设置"), open, [self] {
                if (!self)
                    return;
                self->_webdavAdvanced = !self->_webdavAdvanced;
                self->rebuild();
            });
            toggle->setObjectName(QStringLiteral("bootstrapWebdavAdvanced"));
            column->addWidget(toggle, 0, Qt::AlignLeft);
            if (open)
                column->addWidget(field(_webdavFingerprintCtrl,
                                        l10n.pick("Self-signed cert fingerprint (self-hosted only)",
                                                  "自签证书指纹(自建服务器才填)"),
                                        "bootstrapWebdavFingerprint", VeltoIcons::shield, false,
                                        [self, open](const QString& t) {
                                            if (!self)
                                                return;
                                            self->_webdavConnected = false;
                                            const bool nowOpen =
                                                self->_webdavAdvanced || !t.isEmpty();
                                            if (nowOpen != open || self->providerReady())
                                                self->rebuild();
                                            else
                                                self->webdavEdited();
                                        }));
            // After a successful test this line takes the place of the connect button. An edit of
            // the address, user name or password brings the button back through webdavEdited.
            if (_webdavConnected) {
                auto* ok = new QHBoxLayout;
                ok->setSpacing(6);
                ok->addWidget(tintedIcon(VeltoIcons::check, &VeltoColorScheme::success));
                ok->addWidget(text(
                                  l10n.pick("Connected. Enter your master password to continue.",
                                            "已连上,输入主密码就能接入"),
                                  [](const VeltoColorScheme& c) {
                                      return VeltoText::rowSubtitle(c).withColor(c.success);
                                  },
                                  "bootstrapWebdavConnected"),
                              1);
                column->addLayout(ok);
            } else {
                VeltoButtonOptions o;
                o.variant = VeltoButtonVariant::secondary;
                o.fullWidth = true;
                o.loading = _webdavTesting;
                // The same condition is repeated in the handler below, which applies it while the
                // user types, so the two have to be changed together.
                o.disabled = _webdavUrlCtrl->text().trimmed().isEmpty() ||
                             _webdavUserCtrl->text().trimmed().isEmpty() ||
                             _webdavPasswordCtrl->text().isEmpty() || _submitting;
                auto* connect = new VeltoButton(
                    l10n.pick("Connect", "连接"),
                    [self] {
                        if (self)
                            runDetached(self->connectWebDav());
                    },
                    o);
                connect->setObjectName(QStringLiteral("bootstrapWebdavConnect"));
                column->addWidget(connect);
                // The button follows the three fields as they are typed.
                const auto follow = [self](const QString&) {
                    if (!self)
                        return;
                    if (auto* b = self->findChild<VeltoButton*>(
                            QStringLiteral("bootstrapWebdavConnect"))) {
                        VeltoButtonOptions bo = b->options();
                        bo.disabled = self->_webdavUrlCtrl->text().trimmed().isEmpty() ||
                                      self->_webdavUserCtrl->text().trimmed().isEmpty() ||
                                      self->_webdavPasswordCtrl->text().isEmpty() ||
                                      self->_submitting;
                        b->setOptions(bo);
                    }
                };
                // The controllers outlive the button, so the button is given as the context of the
                // connections. They end when a rebuild deletes it; tied to the page, they would
                // pile up with every rebuild.
                for (VeltoTextController* c :
                     {_webdavUrlCtrl, _webdavUserCtrl, _webdavPasswordCtrl})
                    QObject::connect(c, &VeltoTextController::textChanged, connect, follow);
            }
            break;
        }
        case Method::dropbox: {
            // A token marks the account as connected. The button stays available after that, in
            // the quieter style, so that the authorization can be repeated.
            const bool connected = !_dropboxAccessToken.isEmpty();
            VeltoButtonOptions o;
            o.variant = connected ? VeltoButtonVariant::secondary : VeltoButtonVariant::primary;
            o.fullWidth = true;
            o.leadingIcon = VeltoIcons::shield;
            o.loading = _dropboxConnecting;
            o.disabled = _dropboxConnecting || _submitting;
            auto* connect = new VeltoButton(
                connected ? l10n.pick("Connected ✓ Re-authorize", "已连接 ✓ 重新授权")
                          : l10n.pick("Connect Dropbox account", "连接 Dropbox 账户"),
                [self] {
                    if (self)
                        runDetached(self->connectDropbox());
                },
                o);
            connect->setObjectName(QStringLiteral("bootstrapDropboxConnect"));
            column->addWidget(connect);
            column->addWidget(text(
                connected
                    ? l10n.pick("Connected — save the settings and it keeps working; the token "
                                "renews itself, no need to re-authorize.",
                                "已连接 — 保存配置后长期有效,过期会自动续,不用再来授权")
                    : l10n.pick(
                          "If the Dropbox app is installed you jump straight there and tap "
                          "Allow; otherwise you sign in once in the browser.",
                          "装了 Dropbox 的话会直接跳过去,点一下「允许」就回来;没装就在浏览器里"
                          "登录一次。"),
                [](const VeltoColorScheme& c) { return VeltoText::caption(c); }));
            break;
        }
        // Nearby devices were dealt with above and returned there; the case only completes the
        // switch.
        case Method::lan:
            break;
    }
}

}  // namespace tessaro::ui
