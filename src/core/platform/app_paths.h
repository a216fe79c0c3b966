#pragma once
// Where the program keeps its files: $OSTREL_HOME when set (developers and tests), else the
// platform's folders.

#include <QString>
#include <optional>

namespace AppPaths {

// $OSTREL_HOME (created when missing, narrowed to owner-only), or none when unset or empty.
std::optional<QString> homeOverride();

// The folder that holds the database file: $OSTREL_HOME, else the user's documents folder
// (which may not exist yet, and is the user's: its mode is theirs); none when it cannot be
// determined.
std::optional<QString> documentsFolder();

// The seed endpoint "host:port": $OSTREL_SEED, else the build's built-in value.
QString seedEndpoint();

} // namespace AppPaths
