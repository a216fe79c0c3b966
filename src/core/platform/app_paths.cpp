#include "core/platform/app_paths.h"

#include "core/platform/private_files.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {

std::optional<QString> homeOverride()
{
    const QString home = qEnvironmentVariable("OSTREL_HOME");
    if (home.isEmpty())
        return std::nullopt;
    // The program's own folder: owner-only, also when an older build made it readable to others.
    // A folder that cannot be made is reported by whoever opens a file in it.
    const QString folder = QDir(home).absolutePath();
    PrivateFiles::makeFolder(folder);
    PrivateFiles::narrowFolder(folder);
    return folder;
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
