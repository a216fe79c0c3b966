#include "rounded_image.h"

#include <QPainter>
#include <QtQml/qqmlinfo.h>
#include <QPainterPath>

#include <algorithm>

RoundedImage::RoundedImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QUrl& source)
{
    if (source == _source)
        return;
    _source = source;
    _image = QImage();
    if (!source.isEmpty()) {
        // "qrc:/x" is the resource ":/x"; anything else must be a local file.
        const QString path = source.scheme() == QLatin1String("qrc")
            ? QLatin1Char(':') + source.path()
            : source.toLocalFile();
        if (!path.isEmpty())
            _image.load(path);
    }
    const Status status = source.isEmpty() ? Null : _image.isNull() ? Error : Ready;
    if (status == Error)
        qmlWarning(this) << "Cannot open: " << source.toString();
    Q_EMIT sourceChanged();
    if (status != _status) {
        _status = status;
        Q_EMIT statusChanged();
    }
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImage::paint(QPainter* painter)
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF target(0, 0, width(), height());
    // Crop the picture's middle to the item's aspect, as Image.PreserveAspectCrop does.
    const qreal scale = std::max(target.width() / _image.width(), target.height() / _image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF source((_image.width() - shown.width()) / 2, (_image.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    QPainterPath corners;
    corners.addRoundedRect(target, _radius, _radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(corners);
    painter->drawImage(target, _image, source);
}
