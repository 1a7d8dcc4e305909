#pragma once

// What every onboarding and unlock page shares.
//
//   AuthScaffold(content, backButton)   the frame: the auth background, the content centred in a
//       scrolling column at most 540 wide, and (on the steps below "/welcome") a back button
//       that pops the route
//   AuthWindowMode::set / enterTall / leaveTall   the host window's "vault" (tall) and "auth"
//       (compact) layouts over "local.tessaro.window"; every failure is swallowed
//   AuthReveal(delayMs, child)          a block that fades in and rises 5 % of its height
//   AuthPaintedButton                   a small button drawn by the page (unlock, Touch ID, back)
//   AuthIconDisc(icon, diameter, glyph) the accent-tinted disc with an icon above a page's title
//   authTitleStyle(c)                   the pages' 26 pt semibold title

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_text.h"

class QVariantAnimation;
class QGraphicsOpacityEffect;
class QScrollArea;

namespace tessaro::platform {
class HostMessenger;
}

namespace tessaro::ui {

class AuthWindowMode {
public:
    static QCoro::Task<void> set(std::shared_ptr<platform::HostMessenger> host, QString mode);
    static void enterTall(state::ProviderContainer& ref);
    static void leaveTall(state::ProviderContainer& ref, bool keepTall);
};

class AuthScaffold : public QWidget {
    Q_OBJECT
public:
    // The scaffold takes `content`; `backButton` pops the route through the navigation.
    AuthScaffold(QWidget* content, bool backButton, QWidget* parent = nullptr);
    QWidget* content() const { return _content; }
    QWidget* backButton() const { return _back; }
    QScrollArea* scrollArea() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* _content;
    QScrollArea* _scroll;
    QWidget* _back = nullptr;
};

class AuthReveal : public QWidget {
    Q_OBJECT
public:
    AuthReveal(int delayMs, QWidget* child, int durationMs = 360, qreal riseFraction = 0.05,
               QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    bool isRevealed() const { return _revealed; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void place();
    void reveal();
    QWidget* _child;
    int _durationMs;
    qreal _rise;
    qreal _progress = 1;
    bool _revealed = false;
    QGraphicsOpacityEffect* _effect = nullptr;
};

class AuthPaintedButton : public VeltoPressable {
    Q_OBJECT
public:
    using PaintFn = std::function<void(QPainter*, const QRectF&, const AuthPaintedButton&)>;
    AuthPaintedButton(QSize size, PaintFn paint, QString accessibleName,
                      std::function<void()> onTap = {}, QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap);
    bool isInteractive() const override { return static_cast<bool>(_onTap) && _enabled; }
    void setInteractive(bool enabled);
    QSize sizeHint() const override { return _size; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QSize _size;
    PaintFn _paint;
    std::function<void()> _onTap;
    bool _enabled = true;
};

class AuthIconDisc : public QWidget {
public:
    AuthIconDisc(VeltoIcons icon, int diameter, qreal glyph, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    qreal _glyph;
};

// `block` centred in a row, at most `maxWidth` wide (its height follows its width).
QLayout* centredBlock(QWidget* block, int maxWidth);

// Fills `page` with an AuthScaffold around `content`; answers the scaffold.
AuthScaffold* fillWithScaffold(QWidget* page, QWidget* content, bool backButton);

VeltoTextStyle authTitleStyle(const VeltoColorScheme& c);
// The secondary-text role of the pages' paragraphs, with a line height.
VeltoTextStyle authBodyStyle(const VeltoColorScheme& c, qreal height = 1.6);

}  // namespace tessaro::ui
