/*
 * Reads the environment afresh on each call: OSTREL_HOME, when set, replaces the platform's
 * documents folder and OSTREL_SEED the built-in endpoint, while a variable set to empty text
 * counts as unset.
 */
#include "core/state/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {

std::optional<QString> homeOverride()
{
    const QString home = qEnvironmentVariable("OSTREL_HOME");
    if (home.isEmpty())
        return std::nullopt;
    QDir().mkpath(home);
    // A relative value resolves against the working directory at the time of the call.
    return QDir(home).absolutePath();
}

std::optional<QString> documentsFolder()
{
    if (auto home = homeOverride())
        return home;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return std::nullopt;
    return docs;
}

QString seedEndpoint()
{
    const QString seed = qEnvironmentVariable("OSTREL_SEED");
    return seed.isEmpty() ? QStringLiteral(OSTREL_SEED_ENDPOINT) : seed;
}

} // namespace AppPaths
