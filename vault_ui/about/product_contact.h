#pragma once

// The product's contact points (build settings an environment variable can replace) and the one
// way these screens hand a link to the system.

#include <QString>
#include <QUrl>
#include <functional>

#include "app_core/state/state.h"

namespace tessaro::ui {

// $TESSARO_SUPPORT_EMAIL, else this build's support address.
QString supportEmailAddress();
// $TESSARO_WEBSITE_BASE, else this build's website; no final "/".
QString productWebsiteBase();
// The poster's link: the website's download page.
QString posterLink();

// Opens a link in the application the system chooses; false when nothing opened it.
using ExternalUrlOpener = std::function<bool(const QUrl&)>;
bool openWithSystem(const QUrl& url);
extern const state::Provider<ExternalUrlOpener> externalUrlOpenerProvider;

// A mailto link to `address`; `query` pairs are percent-encoded in UTF-8 as RFC 6068 asks
// (a space is %20, a line break %0A).
QUrl mailtoUri(const QString& address, const QList<QPair<QString, QString>>& query = {});

}  // namespace tessaro::ui
