#pragma once
// Where the program's desktop notifications go: the tray's balloon or the platform's notification
// service in the program, a recorder in tests. Implementations show what they are given as plain
// text; the title and text have already been cleaned of control characters.

#include <QByteArray>
#include <QString>

// How loudly one message is announced, from the contact's importance.
enum class NotificationKind {
    None,          // low: nothing at all
    Silent,        // medium: shown without a sound
    Sound,         // high: shown with the system's sound
    SoundAndRaise, // urgent: with the sound, and the window comes to the front
};

struct DesktopNotification
{
    QString title; // the sender's name
    QString text;  // the contact's notification text, or the generic "message arrived"
    int icon = 0;  // 0..8, the contact's notification icon
    NotificationKind kind = NotificationKind::Silent;
    QByteArray senderAddress; // 32 bytes; empty when the sync client did not say who sent it
    int count = 1;            // messages from this sender it stands for (the title says so past 1)
};

class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void show(const DesktopNotification& notification) = 0;
};
