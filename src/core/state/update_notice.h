#pragma once
// The banner state for a newer program version that a server announced: shown when the announced
// version code is above the program's own and the user has not dismissed that version (or a
// newer one) on this run. Its update button opens the announced link only when it is an http or
// https address; any other scheme (javascript:, file:, a program's own URL scheme) is refused,
// because the link comes from the network.
//
// Lives on the UI thread; knows nothing of browsers: openUrlRequested() hands the checked address
// to whoever can open it.

#include "core/network/remote_app_info.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class UpdateNotice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(qint64 versionCode READ versionCode NOTIFY changed)
    Q_PROPERTY(QString versionName READ versionName NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // Whether the update button has an address it may open.
    Q_PROPERTY(bool canOpenLink READ canOpenLink NOTIFY changed)

public:
    // The program's own version code.
    static qint64 ownVersionCode();
    // Longest version name or description shown; longer ones are cut and end in "…".
    static constexpr int maxNameLength = 64;
    static constexpr int maxDescriptionLength = 600;

    explicit UpdateNotice(qint64 ownVersion = ownVersionCode(), QObject* parent = nullptr);

    bool visible() const { return _visible; }
    qint64 versionCode() const { return _info.verCode; }
    QString versionName() const { return _versionName; }
    QString description() const { return _description; }
    bool canOpenLink() const { return _link.has_value(); }

    // `link` as an address to open: an absolute http or https URL with a host, or none.
    static std::optional<QUrl> openableLink(const std::optional<QString>& link);

    // Hides the banner; later announcements of this version or an older one stay hidden.
    Q_INVOKABLE void dismiss();
    // Emits openUrlRequested with the checked link; false (and nothing opened) without one.
    Q_INVOKABLE bool openLink();

public Q_SLOTS:
    // For the sync client's onAppInfo.
    void offer(const RemoteAppInfo& info);

Q_SIGNALS:
    void changed();
    void openUrlRequested(const QUrl& url);

private:
    qint64 _ownVersion;
    qint64 _dismissedUpTo;
    bool _visible = false;
    RemoteAppInfo _info;
    QString _versionName;
    QString _description;
    std::optional<QUrl> _link;
};
