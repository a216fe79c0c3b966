#include "core/database/prepared_statement.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>
#include <cstdint>

PreparedStatement::PreparedStatement(SQLite::Database& connection, const char* sql) : _connection(connection), _sql(sql)
{}

SQLite::Statement& PreparedStatement::_prepared()
{
    if (!_statement) {
        // A failed prepare (say, a table dropped by hand) throws and leaves the slot empty, so a
        // later call prepares again.
        auto statement = std::make_unique<SQLite::Statement>(_connection, _sql);
        QStringList names;
        for (int i = 0; i < statement->getColumnCount(); ++i)
            names.append(QString::fromUtf8(statement->getColumnName(i)));
        _columnNames = names;
        _statement = std::move(statement);
    }
    return *_statement;
}

PreparedStatement::Use::Use(PreparedStatement& owner) : _owner(owner), _statement(owner._prepared())
{
    _statement.tryReset();
    _statement.clearBindings();
}

PreparedStatement::Use::~Use()
{
    // Resetting at the end matters as much as at the start: a statement left on a row keeps a
    // read snapshot open, which blocks WAL checkpoints and COMMIT of an enclosing transaction.
    _statement.tryReset();
    try {
        _statement.clearBindings(); // frees bound copies of large blobs
    } catch (...) {
        // sqlite3_clear_bindings cannot fail in practice; a destructor must not throw anyway
    }
}

void PreparedStatement::Use::bind(int index, qint64 value) { _statement.bind(index, static_cast<int64_t>(value)); }

void PreparedStatement::Use::bind(int index, const QByteArray& blob)
{
    // sqlite3_bind_blob with a null pointer binds NULL; an empty value must stay an empty BLOB.
    static const char empty = 0;
    _statement.bind(index, blob.isEmpty() ? static_cast<const void*>(&empty) : blob.constData(),
                    static_cast<int>(blob.size()));
}

void PreparedStatement::Use::bind(int index, const QString& text) { _statement.bind(index, text.toStdString()); }

void PreparedStatement::Use::bind(int index, const std::optional<QByteArray>& blob)
{
    if (blob)
        bind(index, *blob);
    else
        bindNull(index);
}

void PreparedStatement::Use::bind(int index, const std::optional<QString>& text)
{
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void PreparedStatement::Use::bind(int index, const QVariant& value)
{
    if (!value.isValid()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        bind(index, value.toByteArray());
        return;
    case QMetaType::QString:
        bind(index, value.toString());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        _statement.bind(index, value.toDouble());
        return;
    default:
        bind(index, static_cast<qint64>(value.toLongLong()));
        return;
    }
}

void PreparedStatement::Use::bindNull(int index) { _statement.bind(index); }

bool PreparedStatement::Use::step() { return _statement.executeStep(); }

int PreparedStatement::Use::exec() { return _statement.exec(); }

qint64 PreparedStatement::Use::lastInsertRowid() const
{
    return static_cast<qint64>(_owner._connection.getLastInsertRowid());
}

QVariantMap PreparedStatement::Use::row()
{
    QVariantMap map;
    const int count = _statement.getColumnCount();
    for (int i = 0; i < count; ++i) {
        const SQLite::Column column = _statement.getColumn(i);
        QVariant value;
        switch (column.getType()) {
        case SQLITE_INTEGER:
            value = QVariant(static_cast<qint64>(column.getInt64()));
            break;
        case SQLITE_FLOAT:
            value = QVariant(column.getDouble());
            break;
        case SQLITE_TEXT:
            value = QVariant(QString::fromUtf8(column.getText(), column.getBytes()));
            break;
        case SQLITE_BLOB:
            value = QVariant(QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes()));
            break;
        default:
            break; // NULL stays an invalid QVariant
        }
        map.insert(_owner._columnNames.at(i), value);
    }
    return map;
}
