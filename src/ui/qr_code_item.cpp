/*
 * Encodes a text as a QR code and paints it, either into the item on screen or into an image that
 * can be saved as PNG. Setting the text rebuilds a row-by-row grid of dark and light modules; the
 * margin and colour only affect drawing, so changing them repaints without encoding again. Screen
 * and picture share one drawing routine. A grid size of zero means there is no code, and then
 * nothing is drawn or saved.
 */
#include "qr_code_item.h"

#include "core/platform/app_paths.h"
#include "log_ui.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPainter>
#include <qrencode.h>

#include <cmath>
#include <memory>

namespace {

struct QrCodeFree
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};
} // namespace

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(defaultSize, defaultSize);
    setAntialiasing(false);
    setOpaquePainting(false);
}

void QrCodeItem::setText(const QString& text)
{
    if (text == _text)
        return;
    // The grid is rebuilt before the signal, so handlers already see the new code.
    _text = text;
    _encode();
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setMargin(int margin)
{
    // Clamped before the comparison: -5 on a margin of 0 counts as no change and emits nothing.
    margin = qMax(0, margin);
    if (margin == _margin)
        return;
    _margin = margin;
    Q_EMIT marginChanged();
    update();
}

void QrCodeItem::setColor(const QColor& color)
{
    if (color == _color)
        return;
    _color = color;
    Q_EMIT colorChanged();
    update();
}

void QrCodeItem::_encode()
{
    // Cleared first, so an empty text or a failed encoding leaves no code rather than the previous
    // one.
    _modules.clear();
    _size = 0;
    _version = 0;
    if (_text.isEmpty())
        return;
    const QByteArray utf8 = _text.toUtf8();
    // Version 0 lets the encoder pick the smallest version that holds the text; 8-bit mode
    // keeps the bytes exactly as they are (an address is case-sensitive).
    std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_L));
    if (!code) {
        qCWarning(lcUi) << "no QR code for a text of" << utf8.size() << "bytes";
        return;
    }
    _size = code->width;
    _version = code->version;
    _modules.reserve(_size * _size);
    // The lowest bit of each byte is the module's colour, 1 for dark; the other bits are the
    // encoder's own flags.
    for (int i = 0; i < _size * _size; ++i)
        _modules.append((code->data[i] & 1) != 0);
}

void QrCodeItem::_draw(QPainter* painter, const QRectF& area, qreal margin) const
{
    if (_size == 0)
        return;
    const qreal inner = qMin(area.width(), area.height()) - 2 * margin;
    if (inner <= 0)
        return;
    // Whole pixels per module keep every module the same size (a scanner reads that best); only
    // a code smaller than one pixel per module is drawn with fractional modules.
    qreal module = inner / _size;
    if (module >= 1)
        module = std::floor(module);
    // Flooring leaves spare pixels, which centring shares out: in a 200-pixel square with margin
    // 10, 21 modules get 180 / 21 = 8.57, floored to 8, so 168 pixels are drawn starting at 16.
    const qreal drawn = module * _size;
    const qreal left = std::round(area.left() + (area.width() - drawn) / 2);
    const qreal top = std::round(area.top() + (area.height() - drawn) / 2);

    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(_color);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < _size; ++y) {
        for (int x = 0; x < _size; ++x) {
            if (_modules[y * _size + x])
                painter->drawRect(QRectF(left + x * module, top + y * module, module, module));
        }
    }
    painter->restore();
}

void QrCodeItem::paint(QPainter* painter) { _draw(painter, QRectF(0, 0, width(), height()), _margin); }

QImage QrCodeItem::toImage(int pixels, const QColor& background) const
{
    // At least one pixel, since a QImage of zero or negative size is null and cannot be painted
    // on.
    pixels = qMax(1, pixels);
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // The quiet zone keeps its share of the on-screen size.
    const qreal share = qreal(_margin) / defaultSize;
    _draw(&painter, QRectF(0, 0, pixels, pixels), pixels * share);
    painter.end();
    return image;
}

bool QrCodeItem::saveAsPng(const QUrl& target, int pixels) const
{
    if (_size == 0)
        return false;
    // A URL without the file scheme is used as a plain path.
    const QString path = target.isLocalFile() ? target.toLocalFile() : target.toString();
    if (path.isEmpty())
        return false;
    const bool ok = toImage(pixels, Qt::white).save(path, "PNG");
    if (!ok)
        qCWarning(lcUi) << "could not write the QR code picture";
    return ok;
}

QString QrCodeItem::suggestedFileName() const
{
    return (_text.isEmpty() ? QStringLiteral("account") : _text.left(8)) + QStringLiteral("_qr.png");
}
