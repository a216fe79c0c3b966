#pragma once
// What can be wrong with the database file itself, as opposed to one statement: the file is
// damaged (SQLite says CORRUPT or NOTADB, or quick_check finds faults), the disk is full, or the
// file carries a schema number this program has no way forward from. Each stops a different
// amount of work: damage and an unknown schema stop every write until the user decides, a full
// disk only holds the ledger back until there is room again.

#include <QString>
#include <exception>

enum class StorageFault {
    none,
    damaged,     // the file does not read as a database, or parts of it do not
    full,        // the disk (or the file's size limit) has no room for what is being written
    olderSchema, // a schema number below the one this program writes (there is no way up)
    newerSchema, // a schema number above it: a newer program's file, refused as it is
};

// The fault a failure stands for: SQLite's own result codes (the primary code of an extended
// one), never the wording. Anything else is StorageFault::none.
StorageFault storageFaultOf(const std::exception& error);
StorageFault storageFaultOfCode(int sqliteCode);

// "damaged", "full", "olderSchema", "newerSchema", or "" for none: the names QML compares.
QString storageFaultName(StorageFault fault);
