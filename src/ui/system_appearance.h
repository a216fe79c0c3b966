#pragma once
// QML singleton `SystemAppearance`: whether the desktop prefers a dark look, followed live. The
// desktop portal's colour scheme (org.freedesktop.appearance color-scheme, and its
// SettingChanged signal) decides where it states a preference; otherwise the platform theme's
// palette does (a dark GTK theme gives a dark palette). Qt 6.4's own "system" theme reads only
// the portal, once, at start, and nothing under the GTK platform theme.

#include <QObject>
#include <QtQml/qqml.h>
#include <optional>

#ifdef OSTREL_DBUS_NOTIFICATIONS
#include <QDBusConnection>
#include <QDBusVariant>
#endif

class SystemAppearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    // The portal's values of color-scheme.
    enum class Scheme : uint { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    // Follows the session bus's portal and the application's palette.
    explicit SystemAppearance(QObject* parent = nullptr);
#ifdef OSTREL_DBUS_NOTIFICATIONS
    // Follows the portal on `bus` (tests pass a private bus).
    explicit SystemAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
#endif

    bool dark() const { return _dark; }
    // Whether the palette alone looks dark (light words on a darker window).
    static bool paletteIsDark();

Q_SIGNALS:
    void darkChanged();

private Q_SLOTS:
#ifdef OSTREL_DBUS_NOTIFICATIONS
    void _onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
#endif

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _follow();
    void _update();

    std::optional<Scheme> _portal;
    bool _dark = false;
#ifdef OSTREL_DBUS_NOTIFICATIONS
    QDBusConnection _bus;
#endif
};
