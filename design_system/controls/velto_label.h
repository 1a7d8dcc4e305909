#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/utils/velto_text_block.h"

// A text view painted with VeltoTextBlock: the design system's line heights, line limits with an
// ellipsis, alignment and coloured runs. The text is always plain text, never markup. Styles are
// functions of the token set, so a theme switch recolours the label.
class VeltoLabel : public QWidget {
    Q_OBJECT
public:
    using StyleFn = std::function<VeltoTextStyle(const VeltoColorScheme&)>;
    using RunsFn =
        std::function<QList<VeltoTextBlock::Run>(const QString&, const VeltoColorScheme&)>;

    explicit VeltoLabel(QString text = {}, StyleFn style = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    void setStyleFn(StyleFn style);
    void setMaxLines(std::optional<int> maxLines);
    void setWrap(bool wrap);
    void setElide(bool elide);
    void setAlignment(Qt::Alignment alignment);
    void setRunsFn(RunsFn runs);
    // Lay paragraphs out without a short last line (see veltoBalancedWidth).
    void setBalanced(bool balanced);

    // The style and block in force now (for tests and painting by others).
    VeltoTextStyle currentStyle() const;
    VeltoTextBlock block() const { return cachedBlock(); }
    // The width the text is laid out in at the current size: the balanced width when narrowed.
    qreal layoutWidth() const;
    qreal layoutOffset() const;
    bool isTruncated() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void changed();
    // The block the label is measured and painted with. It keeps its layouts, so it is kept until
    // the text, the style, an option or the runs change; the style and runs are functions of the
    // token set in force, so they are asked again each time and compared.
    const VeltoTextBlock& cachedBlock() const;
    void dropBlock();

    QString _text;
    StyleFn _style;
    RunsFn _runs;
    std::optional<int> _maxLines;
    bool _wrap = true;
    bool _elide = true;
    bool _balanced = false;
    Qt::Alignment _alignment = Qt::AlignLeft;
    mutable std::optional<VeltoTextBlock> _block;
    // The balanced width worked out for the full width `_balancedFor` (negative: none yet).
    mutable qreal _balancedFor = -1;
    mutable qreal _balancedWidth = 0;
};

// A paragraph laid out so that its last line is never a short orphan: the text is narrowed inside
// the full width it was given (centred text stays centred; right-to-left text sits at the right).
class VeltoBalancedText : public VeltoLabel {
    Q_OBJECT
public:
    explicit VeltoBalancedText(QString text = {}, StyleFn style = {},
                               Qt::Alignment alignment = Qt::AlignLeft,
                               std::optional<int> maxLines = std::nullopt,
                               QWidget* parent = nullptr);
};
