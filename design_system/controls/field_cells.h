#pragma once

#include <QWidget>

#include <optional>

class VeltoLabel;

// Cells stacked in one rounded surface (radius 12, clipped) with hairline separators between
// them, indented 16. An empty group takes no space at all.
class VeltoFieldGroup : public QWidget {
    Q_OBJECT
public:
    explicit VeltoFieldGroup(QList<QWidget*> children, QWidget* parent = nullptr);
    int separatorCount() const { return _children.isEmpty() ? 0 : int(_children.size()) - 1; }
    QList<QLineF> separatorLines() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QWidget*> _children;
};

// One labelled row of a field group around an input. The label is danger with an error, accent
// while any input inside has the keyboard focus, textSecondary otherwise; the cell itself never
// takes focus. The error replaces the note.
class VeltoFieldCell : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        std::optional<QString> label;
        QWidget* labelRow = nullptr;
        QWidget* child = nullptr;
        QWidget* trailing = nullptr;
        QWidget* below = nullptr;
        std::optional<QString> note;
        std::optional<QString> error;
    };
    explicit VeltoFieldCell(Parts parts, QWidget* parent = nullptr);

    void setError(std::optional<QString> error);
    bool isFocused() const { return _focused; }
    QColor labelColor() const;
    // The footnote shown (the error, else the note), or empty.
    QString footnote() const;

private:
    void focusMoved(QWidget* now);
    void refresh();

    Parts _parts;
    bool _focused = false;
    VeltoLabel* _label = nullptr;
    VeltoLabel* _foot = nullptr;
};

// The section title above a field group, with an optional trailing element.
class VeltoFieldSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit VeltoFieldSectionHeader(QString title, QWidget* trailing = nullptr,
                                     QWidget* parent = nullptr);
};

// The simpler labelled wrapper of dialogs and settings forms.
class VeltoField : public QWidget {
    Q_OBJECT
public:
    VeltoField(QString label, QWidget* child, std::optional<QString> note = std::nullopt,
               std::optional<QString> error = std::nullopt, QWidget* parent = nullptr);
    QString footnote() const;

private:
    VeltoLabel* _foot = nullptr;
};
