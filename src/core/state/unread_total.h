#pragma once
// The number of unread messages shown in the window title and the tray: the sum of the unread
// counts of the contacts list (the current group's contacts, as the contacts tab shows them;
// contacts hidden in other groups are not counted, so the total gives no hidden group away).
//
// Follows the ContactsProvider: every reload recomputes it. Lives on the UI thread.

#include "core/state/contact_item_view.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ContactsProvider;

class UnreadTotal : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 total READ total NOTIFY totalChanged)

public:
    explicit UnreadTotal(ContactsProvider* contacts = nullptr, QObject* parent = nullptr);

    qint64 total() const { return _total; }
    // Sum of the rows' unread counts; negative counts count as 0 and the sum stops at the
    // largest 64-bit value.
    static qint64 sum(const QList<ContactItemView>& rows);
    // "ostrel" with the total in parentheses when there is any: "ostrel (3)".
    static QString windowTitle(const QString& base, qint64 total);

    // Recomputes from the provider's rows.
    void refresh();

Q_SIGNALS:
    void totalChanged();

private:
    QPointer<ContactsProvider> _contacts;
    qint64 _total = 0;
};
