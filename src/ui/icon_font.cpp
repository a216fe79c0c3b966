#include "icon_font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSignalBlocker>
#include <QStringList>

QString IconFont::family()
{
    static const QString name = [] {
        // Adding a font tells every window that the fonts changed, and each then lays out all of
        // its text again at its next frame (the first frame took twice as long for it). Nothing
        // laid out before this call can use the font: its family name comes only from here.
        const QSignalBlocker quiet(QGuiApplication::instance());
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return name;
}
