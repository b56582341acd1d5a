#pragma once
#include "platform/Contacts.h"

#include <QList>
#include <QLocale>
#include <QWidget>

class ModalStateManager;
class QPushButton;

// The contacts the actions page read, as a list of read-only cards, or the empty
// state. 600 by 500; "Close" dismisses the current modal of the queue.
class AddressBookContactsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 500;
    // The full name in the locale's order (family first for zh, ja, ko), else the
    // given and family names that were read, else "Unknown Contact".
    static QString displayName(const Contact& contact, const QLocale& locale = QLocale());
    static QString formatAddress(const Contact::PostalAddress& address);
    static QString formatBirthday(const Contact::Birthday& birthday);
    static QString identifierBadge(const QString& identifier);
    // A stored label as the user reads it: the address book's wrapped standard labels
    // ("_$!<Home>!$_") as their words ("Home"), any other label unchanged.
    static QString labelText(const QString& label);
    // The card's detail sections: title and items, in order.
    struct Section {
        QString icon;
        QString title;
        QStringList items;
    };
    static QList<Section> sections(const Contact& contact);

    AddressBookContactsView(QList<Contact> contacts, ModalStateManager* modals, QWidget* parent = nullptr);
    QPushButton* closeButton() const { return close_; }

private:
    QWidget* card(const Contact& contact, QWidget* parent);
    QList<Contact> contacts_;
    ModalStateManager* modals_;
    QPushButton* close_ = nullptr;
};
