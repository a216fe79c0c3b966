// The process-wide holder: its file lives in the documents folder ($OSTREL_HOME here, so the
// real profile is never touched) and it is one object with one connection.

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "core/database/app_database.h"
#include "core/database/hash_dao.h"

class TstAppDatabaseInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void instanceUsesTheDocumentsFolder();

private:
    QTemporaryDir _home;
};

void TstAppDatabaseInstance::instanceUsesTheDocumentsFolder()
{
    QVERIFY(_home.isValid());
    qputenv("OSTREL_HOME", _home.path().toUtf8());
    AppDatabase& db = AppDatabase::instance();
    const QString expected = QDir(_home.path()).filePath("ostrel_database.db");
    QCOMPARE(QFileInfo(db.path()).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());
    QVERIFY(!db.isOpen());
    SQLite::Database& connection = db.database();
    QVERIFY(QFileInfo::exists(expected));
    QCOMPARE(connection.execAndGet("PRAGMA user_version").getInt(), 41);
    QCOMPARE(&AppDatabase::instance(), &db);
    QCOMPARE(&AppDatabase::instance().database(), &connection); // one connection, kept open
    db.hashDao().insert({1, QByteArray(32, 'h'), 5});
    // Changing the variable later does not move the holder.
    qputenv("OSTREL_HOME", QByteArray("/nonexistent-elsewhere"));
    QCOMPARE(AppDatabase::instance().hashDao().getMaxFloor(), 1);
}

QTEST_GUILESS_MAIN(TstAppDatabaseInstance)
#include "tst_app_database_instance.moc"
