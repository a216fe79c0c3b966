#include "attachment_picture.h"

#include <QPainter>
#include <QPainterPath>

AttachmentPicture::AttachmentPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AttachmentPicture::setData(const QByteArray& data)
{
    if (data == _data)
        return;
    _data = data;
    _image = data.isEmpty() ? QImage() : QImage::fromData(data);
    if (!_image.isNull()) {
        setImplicitWidth(_image.width());
        setImplicitHeight(_image.height());
    }
    Q_EMIT dataChanged();
    update();
}

void AttachmentPicture::setFillMode(FillMode mode)
{
    if (mode == _fillMode)
        return;
    _fillMode = mode;
    Q_EMIT fillModeChanged();
    update();
}

void AttachmentPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void AttachmentPicture::paint(QPainter* painter)
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    const qreal sx = box.width() / _image.width();
    const qreal sy = box.height() / _image.height();
    const qreal scale = _fillMode == Crop ? qMax(sx, sy) : qMin(sx, sy);
    const QSizeF drawn(_image.width() * scale, _image.height() * scale);
    QRectF target(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(_fillMode == Crop ? box : target.intersected(box), _radius, _radius);
    painter->setClipPath(clip);
    painter->drawImage(target, _image);
}
