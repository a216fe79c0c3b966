#pragma once
// What one publication of the sync engine says changed in the local ledger, with the state the
// screens show after it. Travels by queued signal from the engine thread to the UI thread, so a
// listener can pick up exactly the rows named instead of reloading everything.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSet>

struct LedgerUpdate
{
    qint64 currentFloor = 0;
    qint64 floorTime = 0;
    qint64 balance = 0;
    qint64 payableBalance = 0;
    // Rows the wallet list holds at currentFloor, counted with the sums; -1 when not counted.
    qint64 walletCount = -1;

    bool floorsChanged = false;   // floors were added or the top floor was undone
    bool recordsChanged = false;  // rows of Record were added, spent, moved, freed or deleted
    bool contactsChanged = false; // a contact row was added or its key or last time changed
    // Ids (txid) of the Record rows stored, spent or revoked, when they are known; a change that
    // names no rows (a countdown step, stale pending rows dropped) sets unnamedRecords as well.
    QSet<QByteArray> recordIds;
    // Rows changed that recordIds does not name: a listener must read again what it shows.
    bool unnamedRecords = false;
    // Rows of Record may have been deleted (a fork, stale pending rows dropped, the ledger
    // cleared) or stored without being named: whoever counts rows must count again. Every other
    // row stored is named in recordIds.
    bool recordsRemoved = false;

    bool anyChange() const { return floorsChanged || recordsChanged || contactsChanged; }
    // Folds a later update into this one: its state replaces ours, the changes add up.
    void merge(const LedgerUpdate& later)
    {
        currentFloor = later.currentFloor;
        floorTime = later.floorTime;
        balance = later.balance;
        payableBalance = later.payableBalance;
        walletCount = later.walletCount;
        floorsChanged = floorsChanged || later.floorsChanged;
        recordsChanged = recordsChanged || later.recordsChanged;
        contactsChanged = contactsChanged || later.contactsChanged;
        recordIds.unite(later.recordIds);
        unnamedRecords = unnamedRecords || later.unnamedRecords;
        recordsRemoved = recordsRemoved || later.recordsRemoved;
    }
};

Q_DECLARE_METATYPE(LedgerUpdate)
