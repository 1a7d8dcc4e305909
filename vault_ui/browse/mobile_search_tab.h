#pragma once

// The pieces of the phone search tab: the A-Z groups of an unsearched list (a Chinese title under
// its pinyin initial, "#" last), the newest-first order of a searched one, the index bar at the
// list's right edge that jumps to a letter, and the filter chips.
//
//   azSortKey(letter)                       "#" sorts as "{", after "Z"
//   letterEntries(items)                    a header per letter, then its items by title
//   newestFirst(items)                      by update time, newest first
//   AzIndexBar::cellHeight(height, count)   (height - 8) / count within 8..16
//   AzIndexBar::hit(y, height, count)       the letter's index under a touch at y
//   AzIndexBar::placeIn(area, count)        the bar's place over the list

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_core/models/vault_item.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/browse/item_list_logic.h"

namespace tessaro::ui {

QString azSortKey(const QString& letter);
// Headers (the letters, in azSortKey order) and items (by lower-cased title, code unit order).
QList<ListEntry> letterEntries(const QList<const VaultItem*>& items);
QStringList lettersOf(const QList<ListEntry>& entries);
QList<const VaultItem*> newestFirst(QList<const VaultItem*> items);

// The column of letters at the list's right edge: a touch or a drag over it calls `onLetter`
// with the letter under the finger, its end calls `onEnd`.
class AzIndexBar : public QWidget {
    Q_OBJECT
public:
    AzIndexBar(std::function<void(const QString&)> onLetter, std::function<void()> onEnd,
               QWidget* parent = nullptr);
    void setLetters(const QStringList& letters);
    const QStringList& letters() const { return _letters; }
    static qreal cellHeight(qreal height, int count);
    static int hit(qreal y, qreal height, int count);
    // Where the bar stands over a list of `area`: 2 from its right edge, as tall as its letters
    // need at the cell height `area` allows, vertically centred.
    static QRect placeIn(const QRect& area, int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void touch(qreal y);
    QStringList _letters;
    std::function<void(const QString&)> _onLetter;
    std::function<void()> _onEnd;
};

// The large letter over the list while the index bar is touched; it lets touches through.
class AzOverlayLetter : public QWidget {
    Q_OBJECT
public:
    explicit AzOverlayLetter(QWidget* parent = nullptr);
    void setLetter(const QString& letter);
    const QString& letter() const { return _letter; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _letter;
};

// A filter chip: a pill 32 high with an icon, a label and a count, in the accent tone when
// selected; announced as a button named "<label> <count>".
class SearchFilterChip : public VeltoPressable {
    Q_OBJECT
public:
    SearchFilterChip(VeltoIcons icon, std::function<void()> onTap, QWidget* parent = nullptr);
    void set(const QString& label, int count, bool selected);
    bool isSelected() const { return _selected; }
    const QString& label() const { return _label; }
    int count() const { return _count; }
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    std::function<void()> _onTap;
    QString _label;
    int _count = 0;
    bool _selected = false;
};

// The kind chips' order and icons.
struct SearchKindChip {
    ItemKind kind;
    VeltoIcons icon;
};
const QList<SearchKindChip>& searchKindChips();

}  // namespace tessaro::ui
