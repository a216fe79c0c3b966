#pragma once
// The per-user key-value preferences store (texts and integers): INI under $OSTREL_HOME when set,
// the platform's per-user settings store otherwise. On POSIX the file is readable by its owner only;
// one left readable to others (by an older build, by hand) is narrowed when the store is opened.

#include <QSettings>
#include <QString>
#include <memory>

class Preferences
{
public:
    // The store of this user (or of $OSTREL_HOME/preferences.ini).
    Preferences();
    // An INI file at `iniPath`; for tests and tools.
    explicit Preferences(const QString& iniPath);

    QString getString(const QString& key, const QString& fallback = {}) const;
    qint64 getInt(const QString& key, qint64 fallback = 0) const;
    bool contains(const QString& key) const;

    // Writes are flushed at once; a store that cannot be written throws std::runtime_error.
    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void remove(const QString& key);

    // Where the values live (a file path, or the platform store's name).
    QString location() const;

private:
    void _flush();
    std::unique_ptr<QSettings> _settings;
};
