#pragma once

// The site icons of items, for every view that shows one: the list rows, the detail header, the
// quick access panel and the AI access log. They come through the favicon service (its memory
// and disk caches, one lookup per host however many rows share it); what the service already
// holds in memory shows at once, without a loading frame.
//
//     watchItemFavicon(ref, item, favicon);   // a BrandFavicon widget follows the item's icon
//
//     ItemFavicons icons(ref);                // for painted rows: the image, or none for now;
//     icons.imageFor(site);                   // "arrived" tells when a looked-up icon came

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class BrandFavicon;
class QWidget;

namespace tessaro::ui {

// The site an item's icon is looked up for: its first website, else a passkey's relying party,
// else its primary URL; none when that is empty.
std::optional<QString> faviconSiteOf(const VaultItem& item);

// The host that picks the colours and letter of an item's letter tile wherever the item is shown
// (list row, detail header): a passkey's relying party, else the item's primary URL.
std::optional<QString> letterTileHostOf(const VaultItem& item);

// Makes `favicon` show the item's site icon: what memory holds now, then what the lookup brings
// (for as long as the widget lives).
void watchItemFavicon(state::ProviderContainer& ref, const VaultItem& item, BrandFavicon* favicon);

// The icon at the head of an item's detail (desktop panel and phone view): a login's site icon
// over its letter tile (the list row's colours), any other kind's category icon.
QWidget* itemHeaderIcon(state::ProviderContainer& ref, const VaultItem& item, int size,
                        qreal radius, QWidget* parent);

class ItemFavicons : public QObject {
    Q_OBJECT
public:
    explicit ItemFavicons(state::ProviderContainer& ref, QObject* parent = nullptr);

    // The decoded icon of `site`, or a null image while it is looked up or when it has none.
    // The first ask for a site starts its lookup.
    QImage imageFor(const QString& site);

signals:
    void arrived(const QString& site);

private:
    state::ProviderContainer& _ref;
    QHash<QString, QImage> _images;  // a null image: looked up, no icon
    QSet<QString> _asked;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

public:
    ~ItemFavicons() override { *_alive = false; }
};

}  // namespace tessaro::ui
