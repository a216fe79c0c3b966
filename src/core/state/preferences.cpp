#include "core/state/preferences.h"

#include "core/state/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

std::unique_ptr<QSettings> openStore()
{
    if (const auto home = AppPaths::homeOverride())
        return std::make_unique<QSettings>(*home + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Ostrel"), QStringLiteral("ostrel"));
}

} // namespace

Preferences::Preferences()
    : _settings(openStore())
{
}

Preferences::Preferences(const QString& iniPath)
    : _settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

QString Preferences::getString(const QString& key, const QString& fallback) const
{
    const QVariant v = _settings->value(key);
    return v.isValid() ? v.toString() : fallback;
}

qint64 Preferences::getInt(const QString& key, qint64 fallback) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

bool Preferences::contains(const QString& key) const
{
    return _settings->contains(key);
}

void Preferences::setString(const QString& key, const QString& value)
{
    _settings->setValue(key, value);
    _flush();
}

void Preferences::setInt(const QString& key, qint64 value)
{
    _settings->setValue(key, value);
    _flush();
}

void Preferences::remove(const QString& key)
{
    _settings->remove(key);
    _flush();
}

QString Preferences::location() const
{
    return _settings->fileName();
}

void Preferences::_flush()
{
#ifdef Q_OS_UNIX
    // The store holds the private key. Create the file owner-only before the first write: the
    // settings writer keeps an existing file's mode, so the key is never readable by others,
    // not even between the write and a later chmod.
    const QString path = _settings->fileName();
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            file.close();
    }
#endif
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        throw std::runtime_error("the preferences store could not be written");
#ifdef Q_OS_UNIX
    // A file made by an older build, or by hand, is narrowed as well.
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}
