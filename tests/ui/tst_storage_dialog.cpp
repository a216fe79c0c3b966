// The damaged-database dialog in the real interface: the whole window (OstrelApp.qml) over an app
// context whose database file is damaged. The dialog opens by itself and names the file; its
// "quit" button asks the program to end and leaves the file alone; its "start again" button keeps
// a byte-equal copy, replaces the file and closes the dialog. The header's words for a full disk
// are checked on the same window.

#include "core/constants/app_strings.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/language.h"
#include "core/state/storage_guard.h"
#include "desktop_integration.h"
#include "support/damaged_files.h"
#include "support/fixture_keys.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Builds a damaged database in a temporary folder, starts the app context on it and drives the QML
// window with simulated mouse and key events. One window, context and file serve all the tests,
// which find their items by object name. Qt Test runs the slots in the order they are declared,
// and that order counts: the dialog has to be open before a button is pressed, and the rebuild
// replaces the file whose bytes the quit test compares.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using damaged_files::fileBytes;

class TestStorageDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _path;
    QByteArray _damaged;
    // The context holds references to the database and preferences, so cleanupTestCase leaves
    // these two to the destructor, after the context is gone and before _dir removes the folder.
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<DesktopIntegration> _desktop;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
    // Owned by this class: setParentItem gives the item a visual parent, not a QObject owner, so
    // cleanupTestCase deletes it.
    QQuickItem* _root = nullptr;

    QObject* dialog() const { return _root->findChild<QObject*>(QStringLiteral("storageProblemDialog")); }

    // Null when the dialog, its content item or the named child does not exist.
    QQuickItem* item(const char* name) const
    {
        QObject* d = dialog();
        auto* content = d ? d->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    // Clicks the item's middle in window coordinates: a 120x40 button is hit at its own (60, 20),
    // mapped to the scene. A failed check returns from this helper only; the calling test runs on.
    void click(QQuickItem* target)
    {
        QVERIFY(target);
        QVERIFY(target->isVisible() && target->isEnabled());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        _path = _dir.filePath(QString::fromLatin1(AppDatabase::fileName));
        damaged_files::fillDatabase(_path);
        damaged_files::damage(_path, damaged_files::Damage::recordLeafPages);
        // Read after the damage and before AppDatabase opens the file, so later comparisons would
        // show any byte changed by opening it.
        _damaged = fileBytes(_path);

        _db = std::make_unique<AppDatabase>(_path);
        _prefs = std::make_unique<Preferences>(_dir.filePath("preferences.ini"));
        _prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
        _prefs->setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
        _prefs->setString(Language::prefLocale, QStringLiteral("en"));
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        _context = std::make_unique<AppContext>(*_db, *_prefs, std::move(options));
        _context->init();
        _context->publish();
        _desktop = std::make_unique<DesktopIntegration>(*_context);
        _desktop->publish();

        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        _window = std::make_unique<QQuickWindow>();
        _window->resize(1100, 760);
        QQmlComponent component(_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Ostrel/OstrelApp.qml")));
        _root = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(_root, qPrintable(component.errorString()));
        _root->setParentItem(_window->contentItem());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanupTestCase()
    {
        // Taken down in reverse order of building, as the items need their engine and window, and
        // the desktop integration refers to the context. Deleting null is harmless if the QML
        // failed to load.
        delete _root;
        _window.reset();
        _engine.reset();
        _desktop.reset();
        _context.reset();
    }

    void dialogOpensAndNamesTheFile()
    {
        QTRY_VERIFY_WITH_TIMEOUT(dialog() && dialog()->property("opened").toBool(), 10000);
        QCOMPARE(item("storageTitle")->property("text").toString(),
                 AppStrings::get(QStringLiteral("storage_damaged_title"), QStringLiteral("en")));
        QVERIFY(item("storageMessage")->property("text").toString().contains(QDir::toNativeSeparators(_path)));
        // Escape does not take it away: an answer is needed.
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        // "opened" turns false as soon as a closing transition starts, so checking at once is
        // enough.
        QVERIFY(dialog()->property("opened").toBool());
    }

    void quitAsksToEndAndTouchesNothing()
    {
        // The spy has to exist before the click, or an immediate signal would be missed.
        QSignalSpy quit(&_context->storageGuard(), &StorageGuard::quitRequested);
        click(item("storageQuitButton"));
        QTRY_COMPARE(quit.count(), 1);
        QCOMPARE(fileBytes(_path), _damaged);
        // Still open: in the program the process now ends.
        QVERIFY(dialog()->property("opened").toBool());
    }

    void startAgainKeepsACopyAndCloses()
    {
        QSignalSpy rebuilt(&_context->storageGuard(), &StorageGuard::rebuilt);
        click(item("storageRebuildButton"));
        // wait() only sees signals still to come, so one already sent during the click is counted
        // first.
        QVERIFY(rebuilt.count() == 1 || rebuilt.wait(10000));
        // Waits on "visible", which stays true until the closing transition has finished.
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        const QString copy = QDir::fromNativeSeparators(_context->storageGuard().copyPath());
        QCOMPARE(fileBytes(copy), _damaged);
        QCOMPARE(_context->storageGuard().contactsKept(), int(damaged_files::sampleContacts().size()));
    }

    void headerSaysTheDiskIsFull()
    {
        auto* label = _root->findChild<QQuickItem*>(QStringLiteral("connectionText"));
        QVERIFY(label);
        // Sends the engine's signal directly, so no disk has to be filled.
        Q_EMIT _context->syncEngine().storageFullChanged(true);
        QTRY_COMPARE(label->property("text").toString(),
                     QStringLiteral("The disk is full: Ostrel cannot store new floors"));
        Q_EMIT _context->syncEngine().storageFullChanged(false);
        QTRY_VERIFY(label->property("text").toString()
                    != QStringLiteral("The disk is full: Ostrel cannot store new floors"));
    }
};

QTEST_MAIN(TestStorageDialog)
#include "tst_storage_dialog.moc"
