#pragma once
// A QR code of `text` drawn as square modules: error correction level L, the smallest version
// that holds the text, `margin` pixels of quiet zone on every side, modules in `color` on a
// transparent background. Implicit size 200 x 200. Exposed to QML as `QrCodeItem`.

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Modules per side (0 when there is nothing to draw: empty text or too long for any version).
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
    // The QR version chosen for the text (1..40), 0 when there is nothing to draw.
    Q_PROPERTY(int version READ version NOTIFY textChanged)

public:
    static constexpr int defaultSize = 200;
    static constexpr int defaultMargin = 10;

    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    int margin() const { return _margin; }
    void setMargin(int margin);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    int moduleCount() const { return _size; }
    int version() const { return _version; }

    // Row-major dark (true) / light modules, moduleCount() squared of them.
    const QList<bool>& modules() const { return _modules; }

    // The code drawn into a square image of `pixels` per side with the same quiet-zone share as
    // on screen, on `background` (transparent by default).
    QImage toImage(int pixels, const QColor& background = Qt::transparent) const;

    // Writes the code as a PNG of `pixels` per side on a white background (a transparent file
    // turns unreadable in viewers with a dark background). `target` is a file URL or a local
    // path; false when there is no code or the file cannot be written.
    Q_INVOKABLE bool saveAsPng(const QUrl& target, int pixels = 400) const;

    // "<first 8 characters of the text>_qr.png": the name the save dialog offers.
    Q_INVOKABLE QString suggestedFileName() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void marginChanged();
    void colorChanged();

private:
    void _encode();
    // Draws the modules into `area` of painter's device (integer module size when it fits).
    void _draw(QPainter* painter, const QRectF& area, qreal margin) const;

    QString _text;
    int _margin = defaultMargin;
    QColor _color = Qt::black;
    int _size = 0;
    int _version = 0;
    QList<bool> _modules;
};
