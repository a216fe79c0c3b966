/*
 * Narrows the contacts rows to those matching a lower-cased copy of the provider's search text.
 * The copy is taken in refilter() alone, so a new text changes nothing here until that is called.
 */
#include "core/state/contacts_search_model.h"

#include "core/state/contacts_provider.h"

ContactsSearchModel::ContactsSearchModel(ContactsProvider& source) : QSortFilterProxyModel(&source), _source(source)
{
    setSourceModel(&source);
    const auto recount = [this] {
        // One filter change can remove and insert rows in several steps, each with its own signal;
        // comparing with the number last reported keeps countChanged() to real changes.
        if (rowCount() == _lastCount)
            return;
        _lastCount = rowCount();
        Q_EMIT countChanged();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, recount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, recount);
    connect(this, &QAbstractItemModel::modelReset, this, recount);
    connect(this, &QAbstractItemModel::layoutChanged, this, recount);
}

QVariantMap ContactsSearchModel::get(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return _source.get(mapToSource(index(row, 0)).row());
}

void ContactsSearchModel::refilter()
{
    _query = _source.searchQuery().toLower();
    invalidateFilter();
}

bool ContactsSearchModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid() || sourceRow < 0 || sourceRow >= _source.count())
        return false;
    if (_query.isEmpty())
        return true;
    const ContactItemView& row = _source.allContacts().at(sourceRow);
    return row.displayName.toLower().contains(_query) || row.addressText.toLower().contains(_query);
}
