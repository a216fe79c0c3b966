#include "core/state/notification_center.h"

#include "core/constants/app_strings.h"
#include "core/state/action_guard.h"
#include "core/platform/preferences.h"

#include <algorithm>
#include <utility>

namespace {

// The sender's address travels with the event once the sync client includes it; until then the
// open-chat rule cannot tell whose message it is and lets every notification through.
template <typename Event> QByteArray senderAddressOf(const Event& event)
{
    if constexpr (requires { event.senderAddress; })
        return QByteArray(event.senderAddress);
    else
        return QByteArray();
}

// Unicode controls that reorder or hide the text around them: a sender could use them to make
// the notification read as something else.
bool isFormatControl(char32_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}
} // namespace

NotificationCenter::NotificationCenter(Preferences& prefs, Notifier& notifier,
                                       std::function<QString(const QString&)> translate, QObject* parent)
    : QObject(parent),
      _prefs(prefs),
      _notifier(notifier),
      _translate(std::move(translate))
{
    _enabled = _prefs.getInt(prefNotifications, 1) != 0;
    _burstTimer.setSingleShot(true);
    _burstTimer.setInterval(burstWindowMs);
    connect(&_burstTimer, &QTimer::timeout, this, &NotificationCenter::_burstEnded);
}

void NotificationCenter::setEnabled(bool on)
{
    if (on == _enabled)
        return;
    // The switch follows the user even when it cannot be kept for the next start.
    _enabled = on;
    ActionGuard::run("failure_store_notifications", [&] { _prefs.setInt(prefNotifications, on ? 1 : 0); });
    Q_EMIT enabledChanged();
}

NotificationKind NotificationCenter::kindFor(qint64 importance)
{
    switch (importance) {
    case 0:
        return NotificationKind::None;
    case 1:
        return NotificationKind::Silent;
    case 3:
        return NotificationKind::SoundAndRaise;
    default:
        return NotificationKind::Sound;
    }
}

int NotificationCenter::iconFor(qint64 icon) { return icon >= 0 && icon < iconCount ? static_cast<int>(icon) : 0; }

QString NotificationCenter::plainLine(const QString& text, int maxLength)
{
    QString line;
    line.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isFormatControl(c);
        if (control)
            line.append(QLatin1Char(' '));
        else
            line.append(QString::fromUcs4(&c, 1));
    }
    line = line.trimmed();
    if (maxLength > 1 && line.size() > maxLength) {
        qsizetype cut = maxLength - 1;
        // Never split a surrogate pair.
        if (line.at(cut - 1).isHighSurrogate())
            --cut;
        line = line.left(cut) + QChar(0x2026);
    }
    return line;
}

void NotificationCenter::setOpenChat(const QByteArray& address) { _openChat = address; }

void NotificationCenter::clearOpenChat(const QByteArray& address)
{
    if (_openChat == address)
        _openChat.clear();
}

void NotificationCenter::setWindowFocused(bool focused) { _windowFocused = focused; }

std::optional<DesktopNotification> NotificationCenter::notificationFor(const NewMessageNotification& event,
                                                                       const QByteArray& senderAddress) const
{
    if (!_enabled)
        return std::nullopt;
    const NotificationKind kind = kindFor(event.importance);
    if (kind == NotificationKind::None)
        return std::nullopt;
    // The user is reading this very chat: the message shows up in front of them anyway.
    if (_windowFocused && !senderAddress.isEmpty() && senderAddress == _openChat)
        return std::nullopt;

    DesktopNotification n;
    n.kind = kind;
    n.icon = iconFor(event.icon);
    n.senderAddress = senderAddress;
    n.title = plainLine(event.senderName);
    if (event.notifyText)
        n.text = plainLine(*event.notifyText);
    if (n.text.isEmpty())
        n.text = _tr(QStringLiteral("message_arrived"));
    return n;
}

bool NotificationCenter::handle(const NewMessageNotification& event, const QByteArray& senderAddress)
{
    const auto n = notificationFor(event, senderAddress);
    if (!n)
        return false;
    _notifier.show(*n);
    Q_EMIT notified(*n);
    return true;
}

std::optional<DesktopNotification> NotificationCenter::notificationFor(const NewMessageNotification& newest,
                                                                       const QByteArray& senderAddress, int count) const
{
    std::optional<DesktopNotification> n = notificationFor(newest, senderAddress);
    if (n && count > 1) {
        n->count = count;
        n->title = QStringLiteral("%1 (%2)").arg(n->title).arg(count);
    }
    return n;
}

void NotificationCenter::onNewMessage(const NewMessageNotification& event)
{
    // The message was announced when it was first seen (usually pending); its landing in a
    // floor is no new message.
    if (!event.firstSighting)
        return;
    const QByteArray sender = senderAddressOf(event);
    // Without an address only the name tells senders apart.
    const QByteArray key = sender.isEmpty() ? QByteArray(1, '\0') + event.senderName.toUtf8() : sender;
    const auto at = _waitingAt.constFind(key);
    if (at != _waitingAt.cend()) {
        Waiting& w = _waiting[*at];
        w.newest = event;
        ++w.count;
    } else {
        _waitingAt.insert(key, _waiting.size());
        _waiting.append(Waiting{key, sender, event, 1});
    }
    if (_showQueued)
        return;
    _showQueued = true;
    // Posted behind the events already waiting, so it runs once they are all taken.
    QMetaObject::invokeMethod(this, &NotificationCenter::_showWaiting, Qt::QueuedConnection);
}

DesktopNotification NotificationCenter::summaryFor(const QList<DesktopNotification>& parts) const
{
    DesktopNotification summary;
    int messages = 0;
    for (const DesktopNotification& n : parts) {
        messages += n.count;
        summary.kind = std::max(summary.kind, n.kind);
    }
    summary.count = messages;
    summary.title = _tr(QStringLiteral("app_name"));
    summary.text = _tr(QStringLiteral("notification_summary")).arg(messages).arg(parts.size());
    return summary;
}

void NotificationCenter::_showWaiting()
{
    _showQueued = false;
    // Inside a burst's window the messages keep merging until it ends.
    if (_burstTimer.isActive())
        return;
    _burstEnded();
}

void NotificationCenter::_burstEnded()
{
    const QList<Waiting> waiting = std::exchange(_waiting, {});
    _waitingAt.clear();
    QList<DesktopNotification> burst;
    for (const Waiting& w : waiting) {
        if (auto n = notificationFor(w.newest, w.senderAddress, w.count))
            burst.append(std::move(*n));
    }
    // A quiet window closes the burst; the next message is shown at once again.
    if (burst.isEmpty())
        return;
    _burstTimer.start();
    _show(std::move(burst));
}

void NotificationCenter::_show(QList<DesktopNotification> burst)
{
    QList<DesktopNotification> summed;
    if (burst.size() > maxSingleNotifications + 1) {
        // The loudest senders keep their own notification; arrival order breaks ties.
        std::stable_sort(burst.begin(), burst.end(), [](const auto& a, const auto& b) { return a.kind > b.kind; });
        summed = burst.mid(maxSingleNotifications);
        burst.resize(maxSingleNotifications);
    }
    for (const DesktopNotification& n : std::as_const(burst)) {
        _notifier.show(n);
        Q_EMIT notified(n);
    }
    if (!summed.isEmpty()) {
        const DesktopNotification summary = summaryFor(summed);
        _notifier.show(summary);
        Q_EMIT notified(summary);
    }
}

QString NotificationCenter::_tr(const QString& key) const
{
    if (_translate)
        return _translate(key);
    return AppStrings::get(key, QStringLiteral("en"));
}
