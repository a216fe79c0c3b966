#pragma once
// A picture covering the item (cropped to keep its aspect) with rounded corners of `radius`,
// drawn antialiased. `status` follows Image's values (Null, Ready, Loading, Error), so a screen
// can show a fallback where the picture cannot be read. Exposed to QML as `RoundedImage`.
//
// Pictures come from the program's resources or local files and are small (avatars, the app
// icon), so they are read at once on the UI thread.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqml.h>

class RoundedImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    // The same numbers as Image.Null, Image.Ready, Image.Loading and Image.Error.
    enum Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)

    explicit RoundedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return _source; }
    void setSource(const QUrl& source);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    Status status() const { return _status; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    QUrl _source;
    qreal _radius = 0;
    Status _status = Null;
    QImage _image;
};
