#pragma once
// A rounded rectangle filled from `startColor` at its top left corner to `endColor` at its bottom
// right, drawn antialiased (a Rectangle's gradient runs only across or down). Exposed to QML as
// `DiagonalGradientRect`.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

class DiagonalGradientRect : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY changed)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY changed)

public:
    explicit DiagonalGradientRect(QQuickItem* parent = nullptr);

    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    QColor startColor() const { return _start; }
    void setStartColor(const QColor& color);
    QColor endColor() const { return _end; }
    void setEndColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    qreal _radius = 0;
    QColor _start;
    QColor _end;
};
