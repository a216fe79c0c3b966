#pragma once
// One queued upload of the outbox (table Dart): a framed packet holding one signed transaction.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include <utility>

struct DartItem
{
    std::optional<qint64> uid; // none until stored
    qint64 stamp = 0;          // queue time (ms); the upload order
    QByteArray content;        // the whole framed packet, sent unchanged

    // The packet header in front of the transaction (the wire's header size; the packet code
    // checks the two agree).
    static constexpr int framingSize = 16;
    // The transaction record behind the packet header; empty when the content is too short.
    QByteArray transaction() const { return content.size() > framingSize ? content.mid(framingSize) : QByteArray(); }

    // The insert form: "stamp", "content", then "uid" only when set.
    QList<std::pair<QString, QVariant>> toMap() const;

    // Reads a row (invalid QVariant = NULL). A missing or NULL stamp or content throws
    // std::runtime_error; a NULL uid is none.
    static DartItem fromMap(const QVariantMap& row);

    bool operator==(const DartItem&) const = default;
};
