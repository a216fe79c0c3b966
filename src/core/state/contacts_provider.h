#pragma once
// The state behind the contacts tab: the current group's contacts (newest activity first) with
// their display name, address text, unread count and avatar; the search text and the rows it
// lets through (`searchResults`, what the screen lists); and adding a contact by its address text.
//
// A list model for QML whose rows are `allContacts()`, brought to each reload by key, so a list
// keeps its place and only the rows that changed are drawn again. It reloads when the current
// group changes, whenever scheduleReload() is called, and for every engine
// publication given to noteChanges(); reloads requested in one burst run once, on the next turn
// of the event loop. Lives on the UI thread.
//
// Unread counts are counted in full only at a full reload and after a publication that says rows
// may be gone; otherwise a reload adds the rows stored since the last count (by row number: only
// those are read), and counts again only a contact whose lastseen moved or who is new to the list.
//
// Asking a server for a contact's missing key goes out through publicKeyRequested(address):
// connect it to the sync engine's requestPublicKey. Without a listener the request is dropped,
// as it is without a connection; the sync client also asks for missing keys on its own.

#include "core/state/contact_item_view.h"
#include "core/state/contacts_search_model.h"
#include "core/state/keyed_list_update.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

class AppDatabase;
class ContactGroups;
struct LedgerUpdate;

class ContactsProvider : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int count READ count NOTIFY contactsChanged)
    Q_PROPERTY(ContactsSearchModel* searchResults READ searchResults CONSTANT)

public:
    enum Roles {
        AddressRole = Qt::UserRole + 1, // QByteArray, 32 bytes (what a chat page is opened with)
        AddressTextRole,
        DisplayNameRole,
        TagRole,
        UnreadCountRole,
        AvatarIndexRole,
        LastTimeRole, // ms since the epoch, 0 for none
        LastSeenRole,
        StampRole,
        GroupIdRole,
        ImportanceRole,
        IconRole,
        NotifyTextRole, // "" when none
        HasPublicKeyRole,
    };
    Q_ENUM(Roles)

    // Starts the first load on the next turn of the event loop. groups and db must outlive it.
    ContactsProvider(ContactGroups& groups, AppDatabase& db, QObject* parent = nullptr);
    ~ContactsProvider() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The current group's contacts as last loaded.
    const QList<ContactItemView>& allContacts() const { return _contacts; }
    int count() const { return static_cast<int>(_contacts.size()); }
    // Every role of one row by its role name (empty for a row out of range), for QML.
    Q_INVOKABLE QVariantMap get(int row) const;

    // The contacts whose display name or address text contains the search text (owned here).
    ContactsSearchModel* searchResults() const { return _searchResults; }
    QString searchQuery() const { return _searchQuery; }
    // Stores the text as given (untrimmed) and filters again.
    Q_INVOKABLE void setSearchQuery(const QString& text);

    // Reloads the current group's contacts now. On a database failure the rows stay as they
    // were, the failure is reported as a notice and by loadFailed(), and false is returned.
    Q_INVOKABLE bool loadContacts();

    // Adds the contact with Base58Check text `account` (white space around it ignored) to the
    // current group, or moves a known one there and gives it the remark. An empty remark becomes
    // 4 characters of the address text. Asks for the key when none is known, then reloads.
    // Gives "" on success; "wrong_account" (a string-table key) when the text is not the address
    // of 32 bytes, and nothing is written; an English failure text when the database failed
    // (Language::tr shows either).
    Q_INVOKABLE QString addContact(const QString& account, const QString& tag);

    // Stops reloading and drops every listener.
    Q_INVOKABLE void dispose();

    // While held, reloads are only noted; releasing runs what was noted, once, on the next turn
    // of the event loop. Start-up holds the first load until the window's first frame.
    void setHeld(bool held);

public Q_SLOTS:
    // Asks for one reload on the next turn of the event loop; further requests before it runs
    // are folded into it. Connect the sync client's onDataChanged here.
    void scheduleReload();
    // Takes an engine publication: the contacts are read again and the unread counts move by the
    // rows stored since the last count (counted again in full when it says rows may be gone).
    void noteChanges(const LedgerUpdate& update);

Q_SIGNALS:
    void searchQueryChanged();
    // The rows (or their content) changed: after every reload and search change.
    void contactsChanged();
    void loadFailed(const QString& message);
    // The key of this 32-byte address is missing: wired to the sync engine's requestPublicKey.
    void publicKeyRequested(const QByteArray& address);

private:
    template <typename> friend class KeyedListUpdate;

    void _schedule();
    void _runScheduledReload();
    bool _load(bool recount);
    static QList<int> _changedRoles(const ContactItemView& shown, const ContactItemView& next);

    ContactGroups& _groups;
    AppDatabase& _database;
    QList<ContactItemView> _contacts;
    ContactsSearchModel* _searchResults = nullptr;
    QString _searchQuery;
    bool _reloadPending = false;
    bool _disposed = false;
    bool _held = false;

    // Unread count of each listed contact over the rows numbered up to _countedThrough, and the
    // lastseen it was counted from; -1: nothing counted, the next load counts in full.
    struct Unread
    {
        qint64 lastseen = 0;
        qint64 count = 0;
    };
    QHash<QByteArray, Unread> _unread;
    qint64 _countedThrough = -1;
    bool _recountPending = true;
};
