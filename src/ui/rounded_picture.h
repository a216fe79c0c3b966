#pragma once
// Draws a picture into a box with rounded corners: scaled to cover the box and cropped to it
// (crop), or scaled to fit inside it with the corners rounded on the picture itself.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

inline void paintRoundedPicture(QPainter* painter, const QImage& image, const QRectF& box, qreal radius, bool crop)
{
    if (image.isNull() || box.isEmpty())
        return;
    const qreal sx = box.width() / image.width();
    const qreal sy = box.height() / image.height();
    const qreal scale = crop ? qMax(sx, sy) : qMin(sx, sy);
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target(QPointF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2), drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(crop ? box : target.intersected(box), radius, radius);
    painter->setClipPath(clip);
    painter->drawImage(target, image);
}
