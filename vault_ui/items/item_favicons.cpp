#include "vault_ui/items/item_favicons.h"

#include <qcoro/qcorotask.h>

#include "app_core/services/favicons/favicon_service.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "vault_ui/utils/item_kinds.h"

namespace tessaro::ui {

std::optional<QString> faviconSiteOf(const VaultItem& item) {
    QString site;
    if (!item.urls.isEmpty())
        site = item.urls.first();
    else if (item.isPasskey())
        site = item.passkeyRpId().value_or(QString());
    else
        site = item.primaryUrl.value_or(QString());
    site = site.trimmed();
    if (site.isEmpty())
        return std::nullopt;
    return site;
}

std::optional<QString> letterTileHostOf(const VaultItem& item) {
    return item.isPasskey() ? item.passkeyRpId() : item.primaryUrl;
}

void watchItemFavicon(state::ProviderContainer& ref, const VaultItem& item, BrandFavicon* favicon) {
    const auto site = faviconSiteOf(item);
    if (!site)
        return;
    const auto bytesOf = [](const state::AsyncValue<std::optional<QByteArray>>& v) {
        const auto data = v.valueIfData();
        return data && *data ? std::optional(**data) : std::nullopt;
    };
    // Memory first, so a known icon shows without a loading frame.
    const auto service = ref.read(faviconServiceProvider);
    if (const auto held = bytesOf(ref.read(faviconBytesProvider(*site))))
        favicon->setBytes(*held);
    else if (const auto peeked = service->peek(*site))
        favicon->setBytes(*peeked);
    ref.listen(faviconBytesProvider(*site), favicon,
               [favicon, bytesOf](const auto&, const auto& next) {
                   if (const auto bytes = bytesOf(next))
                       favicon->setBytes(*bytes);
               });
}

QWidget* itemHeaderIcon(state::ProviderContainer& ref, const VaultItem& item, int size,
                        qreal radius, QWidget* parent) {
    if (item.kind != ItemKind::login)
        return new CategoryIcon(categoryKeyOf(item.kind), size, radius, parent);
    auto* favicon = new BrandFavicon(letterTileHostOf(item), item.title, {}, size, radius, parent);
    watchItemFavicon(ref, item, favicon);
    return favicon;
}

ItemFavicons::ItemFavicons(state::ProviderContainer& ref, QObject* parent)
    : QObject(parent), _ref(ref) {}

QImage ItemFavicons::imageFor(const QString& site) {
    if (const auto it = _images.constFind(site); it != _images.constEnd())
        return it.value();
    auto service = _ref.read(faviconServiceProvider);
    if (const auto held = service->peek(site)) {
        QImage image = QImage::fromData(*held);
        _images.insert(site, image);
        return image;
    }
    if (_asked.contains(site))
        return {};
    _asked.insert(site);
    [](std::shared_ptr<FaviconService> service, QString site, ItemFavicons* self,
       std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await service->fetch(site);
        } catch (...) {
        }
        if (!*alive)
            co_return;
        self->_images.insert(site, bytes ? QImage::fromData(*bytes) : QImage());
        if (bytes)
            emit self->arrived(site);
    }(service, site, this, _alive);
    return {};
}

}  // namespace tessaro::ui
