/*
 * Puts secrets on the clipboard and takes them off again after a delay. The service writes through
 * an adapter, remembers the value it wrote and starts a timer; when that fires, it empties the
 * clipboard only if the same value is still there. The system adapter tries the host's concealed
 * copy first and otherwise uses Qt's clipboard with a marker. The coroutines may outlive the
 * service, so after a suspension they rely on local copies or on the shared alive flag. PNG images
 * go to the host alone.
 */
#include "app_core/services/clipboard/clipboard_security_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QVariantMap>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"

namespace tessaro {

namespace {
const QString kChannel = QStringLiteral("local.tessaro.secure_clipboard");

QClipboard& systemClipboard() {
    // Without a QGuiApplication there is no clipboard to ask for, so this becomes an exception
    // that the caller can handle.
    if (!qGuiApp)
        throw std::runtime_error("no clipboard: the application has no display");
    return *QGuiApplication::clipboard();
}
}  // namespace

SystemClipboardAdapter::SystemClipboardAdapter(std::shared_ptr<platform::HostMessenger> host)
    : _host(std::move(host)) {}

QCoro::Task<void> SystemClipboardAdapter::setText(QString text, bool concealed,
                                                  std::optional<int> expiresInSeconds) {
    // An empty text has nothing to conceal. It goes straight to the system clipboard, which is
    // also the way clearing takes.
    if (concealed && !text.isEmpty()) {
        try {
            // (Built member by member: g++ 12 mishandles literals in braced lists inside
            // coroutines.)
            QVariantMap args;
            args.insert(QStringLiteral("text"), text);
            // The key is sent even without an expiry, then with a null value.
            args.insert(QStringLiteral("expiresInSeconds"),
                        expiresInSeconds ? QVariant(*expiresInSeconds) : QVariant());
            // Named, not made in the co_await: g++ 12 can destroy such a temporary twice.
            const platform::HostChannel channel(_host, kChannel);
            const QString method = QStringLiteral("setConcealed");
            const QVariant request(args);
            co_await channel.invokeMethod(method, request);
            // Once the host has taken the text, the system clipboard must not be written as well,
            // or the secret would also be there as a plain copy.
            co_return;
        } catch (const std::exception& e) {
            // A missing host is an expected setup and passes silently, while any other failure is
            // logged. Both fall through to the copy below.
            if (!platform::HostChannel::isMissing(std::current_exception())) {
                platform::debugLog(
                    QStringLiteral("[Tessaro] concealed copy failed, copying with the hint: ") +
                    platform::errorText(e));
            }
        }
    }
    // Allocated with new because setMimeData takes ownership of the object.
    auto* data = new QMimeData;
    data->setText(text);
    if (concealed)
        data->setData(kConcealedMarker, QByteArrayLiteral("secret"));
    systemClipboard().setMimeData(data, QClipboard::Clipboard);
    co_return;
}

QCoro::Task<std::optional<QString>> SystemClipboardAdapter::getText() {
    const QMimeData* data = systemClipboard().mimeData(QClipboard::Clipboard);
    // Content without text gives no value, which differs from an empty string: clearing compares
    // the two.
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

ClipboardSecurityService::ClipboardSecurityService(std::shared_ptr<ClipboardAdapter> adapter,
                                                   std::shared_ptr<platform::Clock> clock)
    : Notifier(false), _adapter(std::move(adapter)), _clock(std::move(clock)) {}

// The flag is shared with any copySensitive() that is still suspended, which then returns without
// touching members that no longer exist.
ClipboardSecurityService::~ClipboardSecurityService() {
    *_alive = false;
}

QCoro::Task<void> ClipboardSecurityService::copySensitive(QString text, int seconds) {
    // Copied into the coroutine before the wait, because the member itself goes away with the
    // service.
    const auto alive = _alive;
    co_await _adapter->setText(text, true, seconds);
    if (!*alive)
        co_return;
    // Ownership starts only after the write has succeeded; if it throws, the earlier state and
    // timer stay as they were.
    _owned = text;
    setState(true);
    // Assigning the member drops the timer of an earlier copy, so only the latest deadline counts.
    _clearTimer =
        _clock->singleShot(std::chrono::seconds(seconds), [this] { (void)clearIfStillOwned(); });
}

QCoro::Task<bool> ClipboardSecurityService::clearIfStillOwned() {
    _clearTimer.reset();
    // Ownership is given up before the clipboard is read, whatever is found there. A second call
    // then finds no value and returns without reading.
    const std::optional<QString> owned = std::exchange(_owned, std::nullopt);
    setState(false);
    if (!owned)
        co_return false;
    // Held locally so that nothing after the wait needs the service, which may be gone by then.
    const auto adapter = _adapter;
    const std::optional<QString> current = co_await adapter->getText();
    // Anything else on the clipboard, including content without text, belongs to someone else and
    // is left alone.
    if (current != owned)
        co_return false;
    const QString empty;  // named: a temporary in a co_await g++ 12 can destroy twice
    co_await adapter->setText(empty);
    co_return true;
}

// There is no fallback to the system clipboard here: the host's exceptions pass through to whoever
// awaits the task.
QCoro::Task<void> copyPngToClipboard(std::shared_ptr<platform::HostMessenger> host,
                                     QByteArray bytes) {
    QVariantMap args;
    args.insert(QStringLiteral("bytes"), bytes);
    // Named, not made in the co_await: g++ 12 can destroy such a temporary twice.
    const platform::HostChannel channel(std::move(host), kChannel);
    const QString method = QStringLiteral("setImagePng");
    const QVariant request(args);
    co_await channel.invokeMethod(method, request);
}

}  // namespace tessaro

namespace tessaro {

const state::NotifierProvider<ClipboardSecurityService> clipboardSecurityServiceProvider{
    "clipboardSecurityServiceProvider", [](state::Ref ref) {
        return std::make_shared<ClipboardSecurityService>(
            std::make_shared<SystemClipboardAdapter>(ref.read(hostMessengerProvider)),
            ref.read(clockProvider));
    }};

// Watching the service makes this value follow its state, so observers need not know the service
// itself.
const state::Provider<bool> hasSensitiveClipboardProvider{
    "hasSensitiveClipboardProvider",
    [](state::Ref ref) { return ref.watch(clipboardSecurityServiceProvider); }};

}  // namespace tessaro
