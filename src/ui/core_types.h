#pragma once
// Core classes that screens reach through a property of another object: named here so QML
// tooling knows their properties and screens can declare properties of these types. None of
// them is made from QML.

#include "core/state/contacts_search_model.h"
#include "core/state/notification_center.h"
#include "core/state/update_notice.h"

#include <QtQml/qqml.h>

struct UpdateNoticeForeign
{
    Q_GADGET
    QML_FOREIGN(UpdateNotice)
    QML_NAMED_ELEMENT(UpdateNotice)
    QML_UNCREATABLE("made at start-up")
};

struct NotificationCenterForeign
{
    Q_GADGET
    QML_FOREIGN(NotificationCenter)
    QML_NAMED_ELEMENT(NotificationCenter)
    QML_UNCREATABLE("made at start-up")
};

struct ContactsSearchModelForeign
{
    Q_GADGET
    QML_FOREIGN(ContactsSearchModel)
    QML_NAMED_ELEMENT(ContactsSearchModel)
    QML_UNCREATABLE("made by the contacts provider")
};
