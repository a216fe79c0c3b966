#pragma once
// What the sync client announces when an output from another user arrives for the user.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

struct NewMessageNotification
{
    QString senderName;                // the contact's tag, or 4 characters of the address text
    std::optional<QString> notifyText; // the contact's notification text, none when not set
    qint64 importance = 2;             // the contact's importance, 2 when not stored
    qint64 icon = 0;                   // the contact's icon, 0 when not stored
    QByteArray senderAddress;          // the sender's 32-byte address
    // False when the output's row was already stored: the same message seen again, such as a
    // pending sighting now landing in its floor. Shown to the user only the first time.
    bool firstSighting = true;
};

Q_DECLARE_METATYPE(NewMessageNotification)
