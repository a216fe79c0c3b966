#include "core/state/update_notice.h"

#include "core/state/notification_center.h"

#include <limits>

#ifndef OSTREL_VERSION_CODE
#define OSTREL_VERSION_CODE 1
#endif

namespace {
QString shortened(const QString& text, int max)
{
    // The texts come from a server: one line each, no controls, of a size a banner can hold.
    return NotificationCenter::plainLine(text, max);
}
} // namespace

qint64 UpdateNotice::ownVersionCode() { return OSTREL_VERSION_CODE; }

UpdateNotice::UpdateNotice(qint64 ownVersion, QObject* parent)
    : QObject(parent),
      _ownVersion(ownVersion),
      _dismissedUpTo(ownVersion)
{}

std::optional<QUrl> UpdateNotice::openableLink(const std::optional<QString>& link)
{
    if (!link)
        return std::nullopt;
    const QUrl url(link->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

void UpdateNotice::offer(const RemoteAppInfo& info)
{
    // Servers repeat the announcement on every connection: a version the user dismissed, or one
    // no newer than this program, never brings the banner back.
    if (info.verCode <= _dismissedUpTo)
        return;
    if (_visible && info.verCode < _info.verCode)
        return;
    _info = info;
    _versionName = shortened(info.verName.value_or(QString()), maxNameLength);
    _description = shortened(info.verDesc.value_or(QString()), maxDescriptionLength);
    _link = openableLink(info.verLink);
    _visible = true;
    Q_EMIT changed();
}

void UpdateNotice::dismiss()
{
    if (!_visible)
        return;
    _dismissedUpTo = std::max(_dismissedUpTo, _info.verCode);
    _visible = false;
    Q_EMIT changed();
}

bool UpdateNotice::openLink()
{
    if (!_visible || !_link)
        return false;
    Q_EMIT openUrlRequested(*_link);
    return true;
}
