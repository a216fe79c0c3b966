#pragma once
// Access to the committed test fixtures (keys, vectors) under tests/fixtures.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace fixtures {

inline QString path(const QString& name) { return QStringLiteral(OSTREL_FIXTURES_DIR "/") + name; }

// The whole file, or an empty array when it cannot be read (the test then fails on its content).
inline QByteArray read(const QString& name)
{
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace fixtures
