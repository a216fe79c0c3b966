#include "core/platform/preferences.h"

#include "core/platform/app_paths.h"
#include "core/platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

const QString organization = QStringLiteral("Ostrel");

std::unique_ptr<QSettings> openStore()
{
    if (const auto home = AppPaths::homeOverride())
        return std::make_unique<QSettings>(*home + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization,
                                       QStringLiteral("ostrel"));
}

} // namespace

Preferences::Preferences() : _settings(openStore())
{
    // The platform's store sits in a folder named after the program where it has one of its
    // own (not in a shared one such as a system's preferences folder): that folder is ours to
    // narrow, like the file, which an older build may have left readable to others.
    const QString folder = QFileInfo(_settings->fileName()).absolutePath();
    if (QFileInfo(folder).fileName() == organization)
        PrivateFiles::narrowFolder(folder);
    PrivateFiles::narrowFile(_settings->fileName());
}

Preferences::Preferences(const QString& iniPath) : _settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    PrivateFiles::narrowFile(iniPath);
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

bool Preferences::contains(const QString& key) const { return _settings->contains(key); }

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

QString Preferences::location() const { return _settings->fileName(); }

void Preferences::_flush()
{
#ifdef Q_OS_UNIX
    // The store holds the private key. Create the file owner-only before the first write: the
    // settings writer keeps an existing file's mode, so the key is never readable by others,
    // not even between the write and a later chmod.
    const QString path = _settings->fileName();
    // Folders made on the way (the settings folder, even the user's configuration folder on a
    // fresh account) are owner-only as well.
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        if (PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
            PrivateFiles::makeFile(path);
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
