#pragma once
// Replacing a database file that cannot be used (damaged, or of a schema this program has no way
// from) without losing anything: the file and its WAL are first copied beside it, byte for byte,
// then the contact rows that still read are taken from a scratch copy, and a new file with the
// current schema and those rows takes the old one's place. The ledger itself (records, floors)
// comes back from the network; contacts are the one thing only this device knows.
//
// Every step works on closed files: nothing may have the database open while replace() runs.
// Failures are thrown (std::runtime_error, SQLite::Exception); a failed copy stops everything
// before the original is touched.

#include "core/models/contact_model.h"

#include <QList>
#include <QString>

class StorageRecovery
{
public:
    struct Outcome
    {
        QString copyPath;     // the kept copy of the old file (its WAL, if any, beside it + "-wal")
        int contactsKept = 0; // contact rows carried into the new file
    };

    // The name of the copy kept of `path`: beside it, "<file>.<reason>-<yyyyMMdd-HHmmss>", with a
    // counter added when that exists already.
    static QString copyPathFor(const QString& path, const QString& reason);

    // Copies `path` (and "-wal" when present) to copyPathFor(path, reason), owner-only, and
    // checks that the copy has the same bytes. Gives the copy's path.
    static QString keepCopy(const QString& path, const QString& reason);

    // Every contact row that can still be read from the database at `copyPath` (with its WAL),
    // through a scratch copy so the kept one stays as it was. Columns an older layout lacks take
    // their defaults; rows behind a damaged page are looked for through the address index too.
    static QList<ContactModel> readContacts(const QString& copyPath);

    // keepCopy, readContacts, then a new file with the current schema and those contacts
    // replaces `path` (its old WAL and shared-memory files go; they are in the copy).
    static Outcome replace(const QString& path, const QString& reason);
};
