#pragma once
// The contacts list as the contacts screen shows it: the provider's rows whose display name or
// address text contains the provider's search text, compared in lower case. The text itself
// stays in the provider, so a screen made later starts with the search the user left.

#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantMap>

class ContactsProvider;

class ContactsSearchModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ContactsSearchModel(ContactsProvider& source);

    int count() const { return rowCount(); }
    // Every role of one shown row by its role name (empty for a row out of range), for QML.
    Q_INVOKABLE QVariantMap get(int row) const;

    // Filters again by the provider's current search text.
    void refilter();

Q_SIGNALS:
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ContactsProvider& _source;
    QString _query; // lower case
    int _lastCount = 0;
};
