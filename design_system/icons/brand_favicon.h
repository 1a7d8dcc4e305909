#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

// A site's favicon, or a letter tile in one of eight gradients when there is no usable image.
// The colours depend only on the host when a host is given (even an empty one).
int brandFaviconPairIndex(const std::optional<QString>& host, const QString& title);
std::pair<QColor, QColor> brandFaviconPair(int index);
// The tile's letter: the first character of the title (or the host, or "?") after a leading
// "http(s)://" and "www.", upper-cased.
QString brandFaviconLetter(const std::optional<QString>& host, const QString& title);

class BrandFavicon : public QWidget {
    Q_OBJECT
public:
    BrandFavicon(std::optional<QString> host, QString title, QByteArray bytes, qreal size = 36,
                 qreal radius = 8, QWidget* parent = nullptr);
    void setBytes(const QByteArray& bytes);
    // Whether the decoded image is shown (false: the letter tile).
    bool showsImage() const { return !_image.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> _host;
    QString _title;
    QImage _image;
    qreal _size;
    qreal _radius;
};
