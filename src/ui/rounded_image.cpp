/*
 * Loads a picture as soon as its source is set, keeps it decoded and paints it on demand; a new
 * source or radius ends in update(), which schedules the next paint().
 */
#include "rounded_image.h"

#include "rounded_picture.h"

#include <QtQml/qqmlinfo.h>

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RoundedImage::setSource(const QUrl& source)
{
    if (source == _source)
        return;
    _source = source;
    // Dropped first: an empty source or a URL without a local path never reaches load() and would
    // otherwise keep the old picture.
    _image = QImage();
    if (!source.isEmpty()) {
        // "qrc:/x" is the resource ":/x"; anything else must be a local file.
        const QString path =
            source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
        if (!path.isEmpty())
            _image.load(path);
    }
    // A web URL ends as Error too: toLocalFile() gives it an empty path, so the image stays null.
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
    // Covers the item and crops the middle, as Image.PreserveAspectCrop does.
    paintRoundedPicture(painter, _image, QRectF(0, 0, width(), height()), _radius, true);
}
