#pragma once

// Pieces both watchtower pages are built from: the card surface, the grid of counters, the
// failure with Retry, and the paragraph of the privacy note with its link at the end.

#include <QList>
#include <QWidget>
#include <functional>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/tokens/velto_text.h"

class VeltoTextLink;

namespace tessaro::ui {

// An item's leading icon: a login's site favicon (a letter tile until it is known), else the
// kind's category tile.
QWidget* itemLeadingIcon(state::ProviderContainer& ref, const VaultItem& item, qreal size,
                         QWidget* parent);

// A rounded surface (radius 12); `accentGlow` lays a faint accent gradient over it.
class WatchtowerCard : public QWidget {
    Q_OBJECT
public:
    explicit WatchtowerCard(bool accentGlow = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _glow;
};

// A one-pixel line in the hairline colour.
class WatchtowerHairline : public QWidget {
    Q_OBJECT
public:
    explicit WatchtowerHairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Cells laid out left to right in rows of `columns(width)`, the last row filled up with empty
// cells so that every cell has the same width; the cells of a row share the tallest one's
// height.
class StatGrid : public QWidget {
    Q_OBJECT
public:
    StatGrid(QList<QWidget*> cells, std::function<int(int width)> columns, int spacing,
             QWidget* parent = nullptr);

    int columnsNow() const { return _columnsFor(width()); }
    const QList<QWidget*>& cells() const { return _cells; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // The height of each row at `width`.
    QList<int> rowHeights(int width) const;

    QList<QWidget*> _cells;
    std::function<int(int)> _columnsFor;
    int _spacing;
};

// Centred: the shield in the danger colour, "Scan failed", the error's sentence (at most 400
// wide) and Retry.
QWidget* buildScanFailed(const QString& message, std::function<void()> onRetry,
                         QWidget* parent = nullptr);

// A wrapped paragraph with a link at its end, right after the last word.
class LinkedParagraph : public QWidget {
    Q_OBJECT
public:
    LinkedParagraph(QString text, VeltoTextStyle (*style)(const VeltoColorScheme&),
                    QString linkLabel, std::function<void()> onLink, QWidget* parent = nullptr);

    VeltoTextLink* link() const { return _link; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Placement {
        QPoint link;
        int height = 0;
    };
    Placement place(int width) const;

    QString _text;
    VeltoTextStyle (*_style)(const VeltoColorScheme&);
    VeltoTextLink* _link;
};

}  // namespace tessaro::ui
