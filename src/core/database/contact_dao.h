#pragma once
// Every known user (table Contact): remark, key, times, group, notification settings. Every
// operation is one statement and throws SQLite::Exception on failure; updates of an address
// without a row change nothing.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "core/database/prepared_statement.h"
#include "core/models/contact_model.h"

class ContactDao
{
public:
    explicit ContactDao(SQLite::Database& connection);

    // The contacts of one group, most recent activity (lasttime) first.
    QList<ContactModel> getAll(qint64 groupId);
    std::optional<ContactModel> getContact(const QByteArray& address);
    // Writes every column from the model, replacing a row of the same address as a whole.
    void insertOrReplace(const ContactModel& model);
    // Inserts the model; nothing happens when the address exists.
    void insertOrIgnore(const ContactModel& model);
    void setGroupId(const QByteArray& address, qint64 groupId);
    void setTag(const QByteArray& address, const QString& tag);
    void setPublicKey(const QByteArray& address, const QByteArray& publicKey);
    // Sets tag, icon, importance and notify_text in one statement.
    void setContact3(const QByteArray& address, const QString& tag, qint64 icon, qint64 importance,
                     const std::optional<QString>& notifyText);
    void updateLastSeen(const QByteArray& address, qint64 time);
    void updateLastTime(const QByteArray& address, qint64 time);
    // One contact without a key, chosen at random; none when every contact has one.
    std::optional<QByteArray> getRandNoPublic();
    // none when there is no row or the column is NULL.
    std::optional<QString> getNotifyText(const QByteArray& address);
    // 2 when there is no row or the column is NULL.
    qint64 getImportance(const QByteArray& address);
    // 0 when there is no row or the column is NULL.
    qint64 getIcon(const QByteArray& address);

private:
    void _insert(PreparedStatement& statement, const ContactModel& model);
    void _setValue(PreparedStatement& statement, const QByteArray& address, const QVariant& value);

    PreparedStatement _getAll;
    PreparedStatement _getContact;
    PreparedStatement _insertOrReplace;
    PreparedStatement _insertOrIgnore;
    PreparedStatement _setGroupId;
    PreparedStatement _setTag;
    PreparedStatement _setPublicKey;
    PreparedStatement _setContact3;
    PreparedStatement _updateLastSeen;
    PreparedStatement _updateLastTime;
    PreparedStatement _getRandNoPublic;
    PreparedStatement _getNotifyText;
    PreparedStatement _getImportance;
    PreparedStatement _getIcon;
};
