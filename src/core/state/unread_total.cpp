/*
 * Adds up unread counts and signals only when the sum differs from the last one, so a reload that
 * leaves it unchanged causes no repaint.
 */
#include "core/state/unread_total.h"

#include "core/state/contacts_provider.h"

#include <limits>

UnreadTotal::UnreadTotal(ContactsProvider* contacts, QObject* parent) : QObject(parent), _contacts(contacts)
{
    if (_contacts)
        connect(_contacts, &ContactsProvider::contactsChanged, this, &UnreadTotal::refresh);
    // Counts once now, because contacts loaded before the connection was made have already sent
    // their signal.
    refresh();
}

qint64 UnreadTotal::sum(const QList<ContactItemView>& rows)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    qint64 total = 0;
    for (const ContactItemView& row : rows) {
        if (row.unreadCount <= 0)
            continue;
        // Compared by subtraction, since adding first could overflow; total stays between 0 and
        // top, so the difference cannot.
        if (row.unreadCount > top - total)
            return top;
        total += row.unreadCount;
    }
    return total;
}

QString UnreadTotal::windowTitle(const QString& base, qint64 total)
{
    if (total <= 0)
        return base;
    return QStringLiteral("%1 (%2)").arg(base).arg(total);
}

void UnreadTotal::refresh()
{
    // The whole current group, not only the rows a search leaves visible.
    const qint64 total = _contacts ? sum(_contacts->allContacts()) : 0;
    if (total == _total)
        return;
    _total = total;
    Q_EMIT totalChanged();
}
