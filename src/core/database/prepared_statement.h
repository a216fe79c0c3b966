#pragma once
// A statement prepared once per connection and reused: prepared at its first use (so a missing
// table fails the call that needs it, not the opening), reset and unbound before and after each
// use, so a failure never leaves it half-bound or holding a read snapshot.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <optional>

class PreparedStatement
{
public:
    PreparedStatement(SQLite::Database& connection, const char* sql);
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // One execution of the statement. Binding indexes start at 1, as in SQLite.
    class Use
    {
    public:
        explicit Use(PreparedStatement& owner);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        void bind(int index, qint64 value);
        void bind(int index, const QByteArray& blob); // always a BLOB, also when empty
        void bind(int index, const QString& text);
        void bind(int index, const std::optional<QByteArray>& blob); // none binds NULL
        void bind(int index, const std::optional<QString>& text);    // none binds NULL
        void bind(int index, const QVariant& value);                 // invalid binds NULL
        void bindNull(int index);
        // Binds a row model's insert form (its toMap(), in column order) from index 1 on.
        template <typename Model> void bindColumns(const Model& model)
        {
            int index = 1;
            for (const auto& [column, value] : model.toMap())
                bind(index++, value);
        }

        // Next row available; throws SQLite::Exception on failure.
        bool step();
        // Runs a statement without rows; gives the number of rows changed.
        int exec();
        // The row number of the last row the connection inserted.
        qint64 lastInsertRowid() const;
        // exec() for an INSERT: the new row's number, or 0 when nothing was inserted.
        qint64 execInsert() { return exec() == 0 ? 0 : lastInsertRowid(); }
        // Every remaining row, read through Model::fromMap.
        template <typename Model> QList<Model> readAll()
        {
            QList<Model> rows;
            while (step())
                rows.append(Model::fromMap(row()));
            return rows;
        }

        // The current row as column name -> value (NULL is an invalid QVariant; INTEGER is
        // qint64, REAL double, TEXT QString, BLOB QByteArray).
        QVariantMap row();
        SQLite::Statement& statement() { return _statement; }

    private:
        PreparedStatement& _owner;
        SQLite::Statement& _statement;
    };

    Use use() { return Use(*this); }
    const char* sql() const { return _sql; }

private:
    SQLite::Statement& _prepared();

    SQLite::Database& _connection;
    const char* _sql;
    std::unique_ptr<SQLite::Statement> _statement;
    QStringList _columnNames;
};
