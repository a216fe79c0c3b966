#pragma once
// What the program does when its database file cannot be trusted: it stops writing and asks.
// Damage (quick_check, SQLite's CORRUPT or NOTADB, met by the engine or by any screen's read)
// and a schema number this program has no way forward from both end here. The window shows a
// dialog naming the file, with two answers: keep a copy of the file beside it and start again
// with a new one (the contacts that still read are carried over, the ledger comes back from the
// network), or quit and leave the file as it is. A file of a newer program offers only quitting.
//
// Lives on the UI thread; reports may come from the engine and the screens, the first one
// counts. A full disk is no fault of the file and is not handled here (SyncStatus.storageFull).

#include "core/database/storage_fault.h"

#include <QObject>
#include <QString>

class AccountSteps;
class AppDatabase;
class Language;
class SyncEngine;

class StorageGuard : public QObject
{
    Q_OBJECT
    // "", "damaged", "olderSchema" or "newerSchema" (storageFaultName).
    Q_PROPERTY(QString fault READ fault NOTIFY changed)
    // A fault is waiting for the user's answer: the dialog is open.
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed)
    // Starting again with a new file is offered (not for a newer program's file).
    Q_PROPERTY(bool canRebuild READ canRebuild NOTIFY changed)
    // The file, as the system writes its path.
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // The dialog's heading and text in the current language.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The file is being copied and replaced.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // After a rebuild: where the old file was kept, and how many contacts came across.
    Q_PROPERTY(QString copyPath READ copyPath NOTIFY changed)
    Q_PROPERTY(int contactsKept READ contactsKept NOTIFY changed)
    // A rebuild that failed (nothing was replaced): its words; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    StorageGuard(AppDatabase& db, SyncEngine& engine, const Language& language, AccountSteps& accountSteps,
                 QObject* parent = nullptr);

    QString fault() const { return storageFaultName(_fault); }
    StorageFault faultKind() const { return _fault; }
    bool blocking() const { return _fault != StorageFault::none; }
    bool canRebuild() const { return _fault == StorageFault::damaged || _fault == StorageFault::olderSchema; }
    QString path() const;
    QString detail() const { return _detail; }
    QString title() const;
    QString message() const;
    bool busy() const { return _busy; }
    QString copyPath() const { return _copyPath; }
    int contactsKept() const { return _contactsKept; }
    QString failure() const { return _failure; }

    // A fault found somewhere: the database stops writing (frozen) and the dialog opens. A
    // later report while one is open changes nothing; a full disk is ignored here.
    void noteFault(StorageFault fault, const QString& detail);
    void noteFault(const QString& faultName, const QString& detail);
    // Looks at what the opening of the database found.
    void noteOpening();

    // Keeps a copy of the file beside it, starts a new one with the contacts that still read,
    // and starts the sync client on it (the ledger follows from the network). rebuilt() or
    // rebuildFailed() follows; nothing happens without a fault that offers it, or while busy.
    Q_INVOKABLE void rebuild();
    // Quits the program; the file stays as it is (nothing was written since the fault).
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void changed();
    void rebuilt();
    void rebuildFailed(const QString& failure);
    // The program should end now (the app entry ends it; tests watch for it).
    void quitRequested();

private:
    void _replaceFile();

    AppDatabase& _db;
    SyncEngine& _engine;
    const Language& _language;
    AccountSteps& _accountSteps;
    StorageFault _fault = StorageFault::none;
    int _version = -1;
    QString _detail;
    bool _busy = false;
    QString _copyPath;
    int _contactsKept = 0;
    QString _failure;
};
