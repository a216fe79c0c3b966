#pragma once
// Turns the sync client's new-message events into desktop notifications: whether one is shown at
// all (the notification setting, the contact's importance, the chat that is open and focused),
// how loudly, with which icon, and with which words. The message content never appears: it stays
// encrypted until its chat opens it, so a notification shows only the contact's own chosen text.
//
// Lives on the UI thread. The notifier and the preferences must outlive it.

#include "core/models/new_message_notification.h"
#include "core/state/notifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Preferences;

class NotificationCenter : public QObject
{
    Q_OBJECT
    // The user's switch for all message notifications; stored at once, on by default. A store
    // that fails is reported as a notice; the switch still applies until the program ends.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // 1 = notifications on (also when the key is absent), 0 = off.
    static inline const QString prefNotifications = QStringLiteral("pref_notifications");
    // Longest title or text handed to the notifier; a longer one is cut and ends in "…".
    static constexpr int maxTextLength = 200;
    static constexpr int iconCount = 9;
    // A burst is what arrives in one turn of the event loop after a quiet spell, plus whatever
    // follows within burstWindowMs of it being shown. It shows at most maxSingleNotifications
    // senders on their own (the loudest first, then by arrival); the other senders of the burst
    // share one summary notification with their counts. One sender more than the bound is shown
    // on its own rather than as a summary of one.
    static constexpr int maxSingleNotifications = 3;
    static constexpr int burstWindowMs = 2000;

    // `translate` gives a string-table text by key (Language::tr); empty means English.
    NotificationCenter(Preferences& prefs, Notifier& notifier, std::function<QString(const QString&)> translate = {},
                       QObject* parent = nullptr);

    bool enabled() const { return _enabled; }
    void setEnabled(bool on);

    // The importance rule: 0 none, 1 silent, 2 sound, 3 sound and raise. A value outside 0..3
    // counts as 2, as the contact options show it.
    static NotificationKind kindFor(qint64 importance);
    // The icon index 0..8; anything else is the message bubble, 0.
    static int iconFor(qint64 icon);
    // `text` as one line of plain text: control characters (line breaks, tabs, escapes, direction
    // overrides) become spaces, blanks around it go, and it is cut to maxLength characters
    // (ending in "…", never inside a surrogate pair). Markup is left as the characters it is
    // made of; the notifier shows it literally.
    static QString plainLine(const QString& text, int maxLength = maxTextLength);

    // The chat page that is open (empty: none). A notification for this sender is dropped while
    // the window also has the focus.
    Q_INVOKABLE void setOpenChat(const QByteArray& address);
    // Clears the open chat only if it is still `address` (a page closing after another opened).
    Q_INVOKABLE void clearOpenChat(const QByteArray& address);
    QByteArray openChat() const { return _openChat; }
    void setWindowFocused(bool focused);
    bool windowFocused() const { return _windowFocused; }

    // What would be shown for `event` from `senderAddress` (empty when unknown), or nothing:
    // notifications off, importance low, or the sender's chat open in the focused window.
    std::optional<DesktopNotification> notificationFor(const NewMessageNotification& event,
                                                       const QByteArray& senderAddress = {}) const;
    // notificationFor, handed to the notifier; true when something was shown.
    bool handle(const NewMessageNotification& event, const QByteArray& senderAddress = {});

    // What `count` messages from one sender show as one notification: notificationFor the newest
    // of them, its title followed by the count when there are more than one.
    std::optional<DesktopNotification> notificationFor(const NewMessageNotification& newest,
                                                       const QByteArray& senderAddress, int count) const;
    // The one notification that stands for `senders` of a burst: `messages` of them in all,
    // as loud as the loudest of `parts`. It names no sender: a click only brings the window up.
    DesktopNotification summaryFor(const QList<DesktopNotification>& parts) const;

    // True from the moment a burst is shown until burstWindowMs later, when what came in the
    // meantime has been shown too.
    bool burstOpen() const { return _burstTimer.isActive(); }

public Q_SLOTS:
    // For the sync client's onNewMessage. Messages arriving in one turn of the event loop (a
    // catch-up delivers thousands) are shown at its end as one notification per sender, with
    // their count, judged by the rules as they stand then; past the burst's bound the other
    // senders share one summary. While the burst's window is open, new messages wait for its end.
    // A message seen again (its pending sighting landing in a floor) is not shown again.
    void onNewMessage(const NewMessageNotification& event);

Q_SIGNALS:
    void enabledChanged();
    // A notification was handed to the notifier.
    void notified(const DesktopNotification& notification);

private:
    QString _tr(const QString& key) const;
    void _showWaiting();
    void _burstEnded();
    void _show(QList<DesktopNotification> burst);

    // Messages not yet shown, one entry per sender in the order they first arrived.
    struct Waiting
    {
        QByteArray key;
        QByteArray senderAddress;
        NewMessageNotification newest;
        int count = 0;
    };
    QList<Waiting> _waiting;
    QHash<QByteArray, qsizetype> _waitingAt; // key -> index in _waiting
    bool _showQueued = false;
    // Runs while a burst's window is open; what arrives meanwhile waits for its end.
    QTimer _burstTimer;

    Preferences& _prefs;
    Notifier& _notifier;
    std::function<QString(const QString&)> _translate;
    bool _enabled = true;
    QByteArray _openChat;
    bool _windowFocused = false;
};
