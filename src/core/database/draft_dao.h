#pragma once
// Unsent texts (table Draft): what the user typed into a chat and has not sent, one per contact,
// so it is there again when the chat is opened again or the program starts again. The table is
// made at its first use when it is missing (the schema version stays), so a file written by a
// build without drafts opens unchanged. Every call throws SQLite::Exception.
//
// With a seal attached (the program always attaches the account's), texts are stored sealed
// (column sealed = 1) for their contact. A draft that does not open reads as none; while the
// seal has no key a draft is not stored (the chat keeps it in memory) and none is read. Texts an
// older build stored in the clear (sealed = 0) are read as they are until sealStoredRows().

#include "core/database/prepared_statement.h"

#include <QByteArray>
#include <QString>
#include <memory>

class LocalSeal;

class DraftDao
{
public:
    explicit DraftDao(SQLite::Database& connection);
    ~DraftDao();

    void setSeal(std::shared_ptr<const LocalSeal> seal) { _seal = std::move(seal); }

    // The contact's draft, or "" when there is none.
    QString text(const QByteArray& contact);
    // Stores the contact's draft; a text of white space only removes it.
    void store(const QByteArray& contact, const QString& text, qint64 stamp);
    void remove(const QByteArray& contact);
    void clear();

    // Seals the drafts stored in the clear and removes those sealed under another key, when the
    // seal has a key; gives how many rows it changed.
    int sealStoredRows();

private:
    void _ensureTable();

    SQLite::Database& _connection;
    bool _tableReady = false;
    std::shared_ptr<const LocalSeal> _seal;
    PreparedStatement _text;
    PreparedStatement _store;
    PreparedStatement _remove;
    PreparedStatement _clear;
};
