#pragma once
// QML type `AttachmentPicture`: draws a picture from its encoded bytes (a received attachment's
// decrypted file), either cropped to fill the item or scaled to fit it, with rounded corners.
// The bytes come from the other party: decoding is Qt's image readers with their allocation
// limit, and a picture that does not decode draws nothing and reports valid false.

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

class AttachmentPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY dataChanged)
    Q_PROPERTY(int sourceWidth READ sourceWidth NOTIFY dataChanged)
    Q_PROPERTY(int sourceHeight READ sourceHeight NOTIFY dataChanged)

public:
    enum FillMode { Crop, Fit };
    Q_ENUM(FillMode)

    explicit AttachmentPicture(QQuickItem* parent = nullptr);

    QByteArray data() const { return _data; }
    void setData(const QByteArray& data);
    FillMode fillMode() const { return _fillMode; }
    void setFillMode(FillMode mode);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    bool valid() const { return !_image.isNull(); }
    int sourceWidth() const { return _image.width(); }
    int sourceHeight() const { return _image.height(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void dataChanged();
    void fillModeChanged();
    void radiusChanged();

private:
    QByteArray _data;
    QImage _image;
    FillMode _fillMode = Crop;
    qreal _radius = 0;
};
