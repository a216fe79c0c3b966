/*
 * Replaces a database file with a new one that carries over the contacts that can still be read.
 * replace() runs the whole path: keepCopy() saves the file and its WAL, readContacts() gathers
 * rows from that copy, and a new database is filled beside the old one and renamed over it. The
 * files at path are only read until the new one is complete, so an earlier failure throws with the
 * old data in place. No connection may hold path open meanwhile: it could change the file during
 * the copy, or go on using the one that was replaced.
 */
#include "core/database/storage_recovery.h"

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/platform/log_db.h"
#include "core/platform/private_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cstdio>
#include <stdexcept>

namespace {

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw std::runtime_error("cannot read " + path.toStdString());
    return hash.result();
}

// Copies in pieces of up to 1 MiB, then reads both files again and compares their SHA-256 digests,
// so a short or altered copy ends in an exception and not in a silent loss.
void copyExactly(const QString& from, const QString& to)
{
    if (!PrivateFiles::makeFile(to))
        throw std::runtime_error("cannot create " + to.toStdString());
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            throw std::runtime_error("cannot read " + from.toStdString());
        if (target.write(chunk) != chunk.size())
            throw std::runtime_error("cannot write " + to.toStdString() + ": " + target.errorString().toStdString());
    }
    if (!target.flush())
        throw std::runtime_error("cannot write " + to.toStdString());
    // Closed before the digests are taken, so that the second read sees all that was written.
    target.close();
    if (digestOf(from) != digestOf(to))
        throw std::runtime_error("the copy " + to.toStdString() + " differs from its original");
}

QVariant column(SQLite::Statement& q, int index)
{
    const SQLite::Column c = q.getColumn(index);
    if (c.isNull())
        return {};
    if (c.isInteger())
        return QVariant(qint64(c.getInt64()));
    // Real numbers are cut to whole ones, so 3.9 becomes 3.
    if (c.isFloat())
        return QVariant(qint64(c.getDouble()));
    if (c.isText())
        return QVariant(QString::fromUtf8(c.getText()));
    return QVariant(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()));
}

// Reads rows of `sql` until the end or the first failure; gives false on a failure.
bool readRows(SQLite::Database& db, const std::string& sql, QHash<QByteArray, ContactModel>& rows)
{
    // rows is keyed by address and a later insert replaces an earlier one, so where passes overlap
    // the last one wins. Rows read before a failure stay in it.
    try {
        SQLite::Statement q(db, sql);
        while (q.executeStep()) {
            QVariantMap row;
            for (int i = 0; i < q.getColumnCount(); ++i)
                row.insert(QString::fromUtf8(q.getColumnName(i)), column(q, i));
            try {
                const ContactModel contact = ContactModel::fromMap(row);
                if (!contact.address.isEmpty())
                    rows.insert(contact.address, contact);
            } catch (const std::exception&) {
                // A row without address or stamp cannot be carried; the others still can.
            }
        }
        return true;
    } catch (const std::exception& e) {
        qCInfo(lcDb) << "reading contacts stopped:" << e.what();
        return false;
    }
}

} // namespace

QString StorageRecovery::copyPathFor(const QString& path, const QString& reason)
{
    const QString base = path + QLatin1Char('.') + reason + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    // The -wal name is tested too, because keepCopy() may write there and SQLite would pair a
    // leftover WAL with the new copy. A second copy for the same reason within one second ends in
    // -2.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QLatin1String("-wal")); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

QString StorageRecovery::keepCopy(const QString& path, const QString& reason)
{
    const QString copy = copyPathFor(path, reason);
    copyExactly(path, copy);
    const QString wal = path + QLatin1String("-wal");
    // Committed rows may still be only in the WAL. Its copy has to be named after the copied file
    // plus -wal, where SQLite looks for it.
    if (QFileInfo::exists(wal))
        copyExactly(wal, copy + QLatin1String("-wal"));
    qCInfo(lcDb) << "kept a copy of the database as" << copy;
    return copy;
}

// Works on scratch copies, since opening a database read-write can move its WAL into the file; the
// kept copy stays as it was. A database that does not read at all gives an empty list, not an
// exception.
QList<ContactModel> StorageRecovery::readContacts(const QString& copyPath)
{
    QTemporaryDir scratch(QFileInfo(copyPath).absolutePath() + QLatin1String("/.ostrel-recovery-XXXXXX"));
    if (!scratch.isValid())
        throw std::runtime_error("cannot make a scratch folder beside " + copyPath.toStdString());
    const QString file = scratch.filePath(QStringLiteral("contacts.db"));
    copyExactly(copyPath, file);
    if (QFileInfo::exists(copyPath + QLatin1String("-wal")))
        copyExactly(copyPath + QLatin1String("-wal"), file + QLatin1String("-wal"));

    QHash<QByteArray, ContactModel> rows;
    const auto readFrom = [&rows](const QString& path) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // Damaged pages read as errors; take what comes before and after them.
        const bool whole = readRows(db, "SELECT * FROM Contact", rows);
        if (!whole) {
            // The table's own order stopped at a damaged page; its address index may still lead
            // to rows behind it, and from the back end of the table to those after it.
            readRows(db, "SELECT * FROM Contact INDEXED BY sqlite_autoindex_Contact_1 ORDER BY address", rows);
            // With rowids 1 to 9 and 5 on a damaged page, the first pass may give 1 to 4 and this
            // one 9 down to 6.
            readRows(db, "SELECT * FROM Contact ORDER BY rowid DESC", rows);
        }
    };
    // The file alone first (a WAL that is not the file's own hides it), then with its WAL,
    // whose rows are the newer where both read.
    if (QFileInfo::exists(copyPath + QLatin1String("-wal"))) {
        const QString alone = scratch.filePath(QStringLiteral("alone.db"));
        copyExactly(copyPath, alone);
        try {
            readFrom(alone);
        } catch (const std::exception& e) {
            qCInfo(lcDb) << "the file without its WAL does not read:" << e.what();
        }
    }
    try {
        readFrom(file);
    } catch (const std::exception& e) {
        qCInfo(lcDb) << "the file with its WAL does not read:" << e.what();
    }
    QList<ContactModel> contacts = rows.values();
    // A hash has no fixed order; sorting by address makes the result repeatable.
    std::sort(contacts.begin(), contacts.end(),
              [](const ContactModel& a, const ContactModel& b) { return a.address < b.address; });
    return contacts;
}

StorageRecovery::Outcome StorageRecovery::replace(const QString& path, const QString& reason)
{
    Outcome outcome;
    outcome.copyPath = keepCopy(path, reason);
    const QList<ContactModel> contacts = readContacts(outcome.copyPath);

    const QString fresh = path + QLatin1String(".new");
    // Leftovers of an attempt that broke off would otherwise be opened as the new database.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(fresh + QLatin1String(suffix));
    {
        AppDatabase db(fresh);
        db.database();
        auto transaction = db.transaction();
        for (const ContactModel& contact : contacts)
            db.contactDao().insertOrReplace(contact);
        transaction.commit();
        // Closing the only connection moves everything into the file itself.
    }
    // A WAL still here could hold rows that the rename below does not move.
    if (QFileInfo::exists(fresh + QLatin1String("-wal")))
        throw std::runtime_error("the new database " + fresh.toStdString() + " was not closed cleanly");

    // The old files are in the copy; the new file takes their place in one step.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    // Both names lie in one folder, so the rename stays within that folder.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("cannot put the new database in place of " + path.toStdString());
    outcome.contactsKept = int(contacts.size());
    qCInfo(lcDb) << "database replaced;" << outcome.contactsKept << "contacts carried over";
    return outcome;
}
