/*
 * Reports the program whose window is active: executable path, display name and, if there is one,
 * a PNG icon. capture() hands the whole X11 dialogue to _worker, since each reply is waited for,
 * and resumes with the finished map. A null value comes back without an X11 connection, without an
 * active window, or when neither path nor name can be found.
 */
#include "host/linux/foreground_adapter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <cstdlib>

#include "host/blocking_worker.h"
#include "host/channel_registry.h"
#include "host/linux/x11_connection.h"

namespace tessaro::host {
namespace {

QString windowClass(xcb_connection_t* c, xcb_window_t window) {
    // The length 256 counts 4-byte units, so up to 1024 bytes are read. Without the property the
    // value is empty and splits into fewer than two parts, which gives an empty name.
    xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply == nullptr)
        return {};
    const int length = xcb_get_property_value_length(reply);
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    // Two NUL-terminated texts: the instance, then the class (the display name).
    const QList<QByteArray> parts = QByteArray(value, length).split('\0');
    // The QByteArray copied the value, so the reply, which xcb leaves to the caller to free, can
    // go now.
    std::free(reply);
    return parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
}

// The largest icon up to 128 pixels (the first one when all are larger), as PNG.
QByteArray windowIcon(xcb_ewmh_connection_t* ewmh, xcb_window_t window) {
    xcb_ewmh_get_wm_icon_reply_t icons;
    if (!xcb_ewmh_get_wm_icon_reply(ewmh, xcb_ewmh_get_wm_icon(ewmh, window), &icons, nullptr))
        return {};
    QImage best;
    for (xcb_ewmh_wm_icon_iterator_t it = xcb_ewmh_get_wm_icon_iterator(&icons); it.rem > 0;
         xcb_ewmh_get_wm_icon_next(&it)) {
        if (it.width == 0 || it.height == 0 || it.width > 1024 || it.height > 1024)
            continue;
        // Widths decide: of 16, 48 and 256 the 48 wins, as 256 is over the limit; of 256, 512 and
        // 64 the first is taken, then 64 replaces it because it fits.
        const bool better = best.isNull() || (it.width <= 128 &&
                                              (best.width() > 128 || int(it.width) > best.width()));
        if (!better)
            continue;
        QImage image(int(it.width), int(it.height), QImage::Format_ARGB32);
        for (uint32_t y = 0; y < it.height; ++y)
            for (uint32_t x = 0; x < it.width; ++x)
                image.setPixel(int(x), int(y), it.data[y * it.width + x]);
        best = image;
    }
    // Wiped only after the loop, as it.data points into this reply.
    xcb_ewmh_get_wm_icon_reply_wipe(&icons);
    if (best.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    best.save(&buffer, "PNG");
    return png;
}

}  // namespace

ForegroundAdapter::ForegroundAdapter(ChannelRegistry& registry, std::shared_ptr<X11Connection> x11)
    : _x11(std::move(x11)),
      _worker(std::make_unique<BlockingWorker>(QStringLiteral("foreground"))) {
    registry.add(
        QStringLiteral("tessaro/foreground_app"), QStringLiteral("capture"),
        [this](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return co_await capture(); });
}

ForegroundAdapter::~ForegroundAdapter() = default;

QCoro::Task<QVariant> ForegroundAdapter::capture() {
    if (!_x11)
        co_return QVariant();
    // The job holds its own reference instead of going through this, so the connection lasts as
    // long as the job does.
    std::shared_ptr<X11Connection> x11 = _x11;
    // A named job and task: g++ 12 destroys a temporary made inside a co_await expression twice,
    // which released the connection once too often.
    std::function<QVariant()> job = [x11]() -> QVariant {
        xcb_ewmh_connection_t* ewmh = x11->ewmh();
        xcb_window_t active = 0;
        if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, 0), &active,
                                              nullptr) ||
            active == 0)
            return {};
        uint32_t pid = 0;
        QString identity;
        QString name = windowClass(x11->xcb(), active);
        if (xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, active), &pid, nullptr) &&
            pid > 0) {
            // The link of another user's process usually cannot be read, which leaves identity
            // empty; the window's class alone still makes a result.
            const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
            identity = exe.symLinkTarget();
            if (name.isEmpty() && !identity.isEmpty())
                name = QFileInfo(identity).fileName();
        }
        if (identity.isEmpty() && name.isEmpty())
            return {};
        QVariantMap out{{QStringLiteral("identity"), identity}, {QStringLiteral("name"), name}};
        const QByteArray icon = windowIcon(ewmh, active);
        if (!icon.isEmpty())
            out.insert(QStringLiteral("iconPng"), icon);
        return out;
    };
    QCoro::Task<QVariant> task = _worker->run(std::move(job));
    const QVariant app = co_await task;
    co_return app;
}

}  // namespace tessaro::host
