#pragma once
// One row of the contacts list: the stored contact prepared for display.

#include "core/crypto/base58.h"
#include "core/models/contact_model.h"

#include <QString>

struct ContactItemView
{
    ContactModel contact;
    // The remark when it holds anything but white space (kept as stored), else 4 characters of
    // the address text.
    QString displayName;
    // Base58Check text of the address (48 characters).
    QString addressText;
    // Rows from the contact stamped after its lastseen.
    qint64 unreadCount = 0;
    // 0..15: the low four bits of the address's last byte, so one address always shows the same picture.
    int avatarIndex = 0;

    static ContactItemView fromContact(const ContactModel& contact, qint64 unreadCount)
    {
        ContactItemView view;
        view.contact = contact;
        view.addressText = Base58::encodeWithCheck(contact.address);
        view.displayName = contact.tag.trimmed().isEmpty() ? view.addressText.mid(2, 4) : contact.tag;
        view.unreadCount = unreadCount;
        view.avatarIndex =
            contact.address.isEmpty() ? 0 : static_cast<int>(static_cast<quint8>(contact.address.back()) & 0x0F);
        return view;
    }

    bool operator==(const ContactItemView&) const = default;
};
