#pragma once
// Unsent texts (table Draft): what the user typed into a chat and has not sent, one per contact,
// so it is there again when the chat is opened again or the program starts again. The table is
// made at its first use when it is missing (the schema version stays), so a file written by a
// build without drafts opens unchanged. Every call throws SQLite::Exception.

#include "core/database/prepared_statement.h"

#include <QByteArray>
#include <QString>

class DraftDao
{
public:
    explicit DraftDao(SQLite::Database& connection);

    // The contact's draft, or "" when there is none.
    QString text(const QByteArray& contact);
    // Stores the contact's draft; a text of white space only removes it.
    void store(const QByteArray& contact, const QString& text, qint64 stamp);
    void remove(const QByteArray& contact);
    void clear();

private:
    void _ensureTable();

    SQLite::Database& _connection;
    bool _tableReady = false;
    PreparedStatement _text;
    PreparedStatement _store;
    PreparedStatement _remove;
    PreparedStatement _clear;
};
