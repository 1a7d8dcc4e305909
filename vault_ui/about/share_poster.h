#pragma once

// The share poster: a phone-sized picture recommending the application to a friend, in one of
// eight styles with three texts each, carrying a QR code of the website's download page and
// nothing from the vault. Saved as a PNG or copied to the clipboard, always 1125 x 2001 pixels
// (the 375 x 667 poster at three times its size), whatever the window or text scaling.

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <random>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/icons/velto_icons.h"

class VeltoButton;

namespace tessaro::ui {

class AppLocalizations;

enum class PosterStyle { navy, blue, light, warm, dev, vibe, devices, otp };

struct PosterPoint {
    VeltoIcons icon;
    QString text;
};

struct PosterCopy {
    QString headline;  // "\n" between its lines
    QString body;
    QList<PosterPoint> points;
};

struct PosterPalette {
    QList<QColor> gradient;
    QColor glow, text, body, muted, accent, iconFill, badgeFill, badgeText, shadow, divider;
};

const QList<PosterStyle>& posterStyles();
QString posterStyleLabel(PosterStyle style, const AppLocalizations& l10n);
QColor posterSwatch(PosterStyle style);
const PosterPalette& posterPalette(PosterStyle style);
// The style's three texts in the language, always in the same order.
QList<PosterCopy> posterCopies(PosterStyle style, bool chinese);

// The poster drawn at `pixelRatio` times its 375 x 667 size.
QImage renderPoster(PosterStyle style, const PosterCopy& copy, bool chinese,
                    qreal pixelRatio = 3.0);
QByteArray posterPng(PosterStyle style, const PosterCopy& copy, bool chinese);

class PosterPager;

class SharePosterDialog : public QWidget {
    Q_OBJECT
public:
    SharePosterDialog(state::ProviderContainer& ref, QWidget* parent = nullptr);

    PosterStyle selectedStyle() const { return _style; }
    void selectStyle(PosterStyle style);
    // The variant shown for a style (drawn at random the first time it is asked for).
    int variantOf(PosterStyle style);
    void nextCopy();
    bool isBusy() const { return _busy; }
    QCoro::Task<void> save();
    QCoro::Task<void> copy();
    // Called by the pager when a swipe settles on another page.
    void pageSettled(int index);
    // What the chosen poster looks like now, as it would be saved.
    QByteArray currentPng();

private:
    QCoro::Task<void> run(std::function<QCoro::Task<void>(QByteArray)> action);
    void refresh();

    state::ProviderContainer& _ref;
    PosterStyle _style = PosterStyle::navy;
    bool _busy = false;
    QHash<int, int> _variants;
    std::mt19937 _random{std::random_device{}()};
    PosterPager* _pager = nullptr;
    QList<QWidget*> _swatches;
    QWidget* _shuffle = nullptr;
    VeltoButton* _save = nullptr;
    VeltoButton* _copy = nullptr;
};

// Shows the dialog over the window of `context`; completes when it closes.
QCoro::Task<void> showSharePosterDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
