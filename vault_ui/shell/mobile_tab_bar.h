#pragma once

// The bottom tab bar of the phone layout's home page: four section tabs and, in the middle, a
// raised call-to-action that creates an item. Stateless: the page says which tab is current
// and hears of every tap.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tessaro {

enum class MobileTab { home, generator, add, security, settings, search };

// The Security tab's badge: none below 1, the number up to 99, then "99+".
std::optional<QString> securityBadgeText(int count);

class VeltoMobileTabBar : public QWidget {
    Q_OBJECT
public:
    VeltoMobileTabBar(MobileTab current, std::function<void(MobileTab)> onChange, int securityCount,
                      QWidget* parent = nullptr);

    void setCurrent(MobileTab current);
    void setSecurityCount(int count);
    MobileTab current() const { return _current; }
    int securityCount() const { return _securityCount; }
    // The tab buttons, left to right (the call-to-action in the middle).
    QList<QWidget*> tabButtons() const { return _buttons; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    friend class MobileTabButton;
    MobileTab _current;
    std::function<void(MobileTab)> _onChange;
    int _securityCount;
    QList<QWidget*> _buttons;
};

}  // namespace tessaro
