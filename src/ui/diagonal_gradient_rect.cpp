/*
 * Paints a rounded rectangle with a corner-to-corner gradient; each setter skips an equal value,
 * otherwise stores it, emits changed() and schedules the repaint in which paint() reads it.
 */
#include "diagonal_gradient_rect.h"

#include <QLinearGradient>
#include <QPainter>

DiagonalGradientRect::DiagonalGradientRect(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void DiagonalGradientRect::setRadius(qreal radius)
{
    // The comparison is relative, so next to a radius of 0 only exactly 0 counts as equal.
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    Q_EMIT changed();
    update();
}

void DiagonalGradientRect::setStartColor(const QColor& color)
{
    if (color == _start)
        return;
    _start = color;
    Q_EMIT changed();
    update();
}

void DiagonalGradientRect::setEndColor(const QColor& color)
{
    if (color == _end)
        return;
    _end = color;
    Q_EMIT changed();
    update();
}

void DiagonalGradientRect::paint(QPainter* painter)
{
    const QRectF area(0, 0, width(), height());
    QLinearGradient fill(area.topLeft(), area.bottomRight());
    fill.setColorAt(0, _start);
    fill.setColorAt(1, _end);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(area, _radius, _radius);
}
