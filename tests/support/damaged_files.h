#pragma once
// Real database files with real damage, for the tests of what the program does with a file it
// cannot trust: a filled file (contacts with every setting, enough records and floors for many
// pages), and ways of breaking it as disks and people do.

#include "core/models/contact_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace damaged_files {

enum class Damage {
    randomBytesMidFile, // 512 random bytes in the middle of the file
    recordLeafPages,    // several leaf pages of Record overwritten with random bytes
    contactRootPage,    // the root page of Contact overwritten with random bytes
    versionDown,        // user_version 41 -> 7
    versionUp,          // user_version 41 -> 42
    foreignWal,         // the WAL of another database file beside it
    notADatabase,       // the whole file is random bytes
};

// The contacts fillDatabase() writes: names, remarks, groups, icons, importance, last-read.
QList<ContactModel> sampleContacts();

// A closed, checkpointed file at `path` (no WAL beside it) with sampleContacts(), `records`
// rows of Record and as many floors in Hash.
void fillDatabase(const QString& path, int records = 3000);

// Pages of the b-tree (table or index) rooted at `rootPage`: its leaves, in key order.
QList<int> leafPages(const QString& path, int rootPage);
// The root page of a table or index (from sqlite_master).
int rootPageOf(const QString& path, const QString& name);
// Overwrites one page with random bytes.
void garblePage(const QString& path, int page);

// Breaks the closed file at `path` as `damage` says (seeded: every run breaks it the same way).
void damage(const QString& path, Damage damage);

QByteArray fileBytes(const QString& path);

} // namespace damaged_files
