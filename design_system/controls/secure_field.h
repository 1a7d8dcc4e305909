#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/controls/velto_pressable.h"

enum class VeltoLanguage;

class QSpacerItem;
class VeltoLabel;
class VeltoOverlay;
class VeltoTextLink;

enum class SecureFieldMask { none, full, lastFour, firstAndLast };
enum class SecureFieldOverflow { clamp, full, singleLine };

// The texts of a secure field. An absent text falls back to the window's language (see
// veltoLanguage): the item views pass their own.
struct SecureFieldStrings {
    std::optional<QString> copy, show, hide, largeType, checkCompromised, viewHistory,
        largeTypeHint, copied, showMore, showLess;
};

struct SecureFieldArgs {
    QString label;
    QString value;
    bool concealed = false;
    SecureFieldMask mask = SecureFieldMask::none;
    bool monospace = false;
    SecureFieldOverflow overflow = SecureFieldOverflow::clamp;
    std::optional<QString> footnote;
    bool copyable = true;
    QWidget* action = nullptr;                   // shown on hover in place of the split button
    QWidget* badge = nullptr;                    // shown beside every non-empty value
    std::function<void(const QString&)> onCopy;  // else: plain clipboard text
    std::function<void()> onHistory;
    SecureFieldStrings strings;
};

// The masked text of a value (lengths in UTF-16 code units).
QString secureFieldApplyMask(const QString& value, SecureFieldMask mask);
// The value in groups of five, for reading aloud.
QString secureFieldGroupForReading(const QString& value);

// The left part of the split "copy / more" button, or its right part (the menu's anchor).
class SecureFieldSplitPart : public VeltoPressable {
    Q_OBJECT
public:
    SecureFieldSplitPart(QString label, bool chevron, std::function<void()> onTap,
                         QWidget* parent = nullptr);
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override;
    void setLabel(const QString& label);

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    bool _chevron;
    std::function<void()> _onTap;
};

class SecureFieldSplitButton : public QWidget {
    Q_OBJECT
public:
    SecureFieldSplitButton(QString label, std::function<void()> onPrimary,
                           std::function<void(QWidget* anchor)> onMenu, QWidget* parent = nullptr);
    SecureFieldSplitPart* primaryPart() const { return _primary; }
    SecureFieldSplitPart* menuPart() const { return _menu; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SecureFieldSplitPart* _primary;
    SecureFieldSplitPart* _menu;
};

// One labelled value of an item in the detail views: masked or plain, revealable, copyable with
// one click, collapsible when long, with a "copy / more" split button on hover whose menu
// reveals or hides the value, opens a large view in groups of five and leads to the history.
class SecureField : public QWidget {
    Q_OBJECT
public:
    explicit SecureField(SecureFieldArgs args, QWidget* parent = nullptr);

    // A rebuild with new arguments; `revealed` resets only when maskability changes.
    void setArgs(SecureFieldArgs args);
    const SecureFieldArgs& args() const { return _args; }

    SecureFieldMask effectiveMask() const;
    bool isMaskable() const { return effectiveMask() != SecureFieldMask::none; }
    bool isHidden() const { return isMaskable() && !_revealed; }
    bool isRevealed() const { return _revealed; }
    bool isExpanded() const { return _expanded; }
    bool isHovered() const { return _hovered; }
    bool isMenuOpen() const { return _menuOpen; }
    bool isLong() const;
    QString shownText() const;
    // What the value view is: "empty", "colored", "line", "full", "clamped" or "whole".
    QString valueKind() const;
    QWidget* valueView() const { return _valueView; }
    VeltoTextLink* toggle() const { return _toggle; }
    SecureFieldSplitButton* splitButton() const { return _split; }
    QColor currentBackground() const;
    QString text(const std::optional<QString>& given, const char* english,
                 const char* chinese) const;

    void copy();
    void setRevealed(bool revealed);
    // Opens the menu and acts on the choice (awaitable; tests await it).
    QCoro::Task<> openMenu(QWidget* anchor);
    // Opens the large view (the overlay is returned; awaiting it is internal).
    VeltoOverlay* openLargeView();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    void rebuildLater();
    void refreshHover();
    QSpacerItem* trailingGap(bool shown);

    SecureFieldArgs _args;
    bool _revealed = false;
    bool _hovered = false;
    bool _menuOpen = false;
    bool _expanded = false;
    bool _pressed = false;
    QWidget* _column = nullptr;
    QWidget* _valueView = nullptr;
    VeltoTextLink* _toggle = nullptr;
    SecureFieldSplitButton* _split = nullptr;
    QPointer<QWidget> _action;
    QPointer<QWidget> _badge;
    QSpacerItem* _trailingGap = nullptr;  // owned by the layout
    // The language the texts were made in: a move to another window rebuilds only when the
    // language there differs.
    std::optional<VeltoLanguage> _builtIn;
};
