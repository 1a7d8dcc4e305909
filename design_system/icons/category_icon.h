#pragma once

#include <QWidget>

#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"

// The tinted tile of an item category ("login", "secure_note", "card", ...).
struct CategoryTint {
    VeltoIcons icon;
    QColor background;
    QColor foreground;
};

// The resolved colours of a category tile for a token set: unknown keys take "login"; neutral
// categories use tokens; in the dark theme the foreground is lightened 45 % towards white.
CategoryTint resolveCategoryTint(const QString& category, const VeltoColorScheme& colors);

void paintCategoryIcon(QPainter* painter, const QRectF& rect, qreal radius,
                       const CategoryTint& tint);

class CategoryIcon : public QWidget {
    Q_OBJECT
public:
    CategoryIcon(QString category, qreal size = 36, qreal radius = 8, QWidget* parent = nullptr);
    void setCategory(const QString& category);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _category;
    qreal _size;
    qreal _radius;
};
