/*
 * Decodes a picture once when its bytes are set and keeps the image, so that each repaint only
 * hands it to paintRoundedPicture with the current size, radius and fill mode. Setters ignore an
 * unchanged value; otherwise they store it, notify QML and ask for a repaint.
 */
#include "attachment_picture.h"

#include "rounded_picture.h"

AttachmentPicture::AttachmentPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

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
    // Also the notify signal of valid and the source size, so the image has to be replaced before
    // it is sent.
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
    paintRoundedPicture(painter, _image, QRectF(0, 0, width(), height()), _radius, _fillMode == Crop);
}
