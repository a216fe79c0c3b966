/*
 * Sorts failures by SQLite's numeric result code into the few faults that concern the database
 * file itself, and gives each fault its name.
 */
#include "core/database/storage_fault.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

StorageFault storageFaultOfCode(int sqliteCode)
{
    // The low byte of an extended code is its primary code: 267 (SQLITE_CORRUPT_VTAB) & 0xff is
    // 11, SQLITE_CORRUPT.
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StorageFault::damaged;
    case SQLITE_FULL:
        return StorageFault::full;
    default:
        return StorageFault::none;
    }
}

StorageFault storageFaultOf(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
        // The plain code is asked only when the extended one names no fault.
        const StorageFault fault = storageFaultOfCode(sqlite->getExtendedErrorCode());
        return fault != StorageFault::none ? fault : storageFaultOfCode(sqlite->getErrorCode());
    }
    return StorageFault::none;
}

QString storageFaultName(StorageFault fault)
{
    switch (fault) {
    case StorageFault::none:
        return {};
    case StorageFault::damaged:
        return QStringLiteral("damaged");
    case StorageFault::full:
        return QStringLiteral("full");
    case StorageFault::olderSchema:
        return QStringLiteral("olderSchema");
    case StorageFault::newerSchema:
        return QStringLiteral("newerSchema");
    }
    return {};
}
