/*
 * Shows a list of contacts as scrolling cards, or a notice when the list is empty. The constructor
 * builds everything once from its own copy of the contacts and does not refresh it later. For each
 * contact, card() asks the formatting functions for plain strings and lays them out; sections()
 * decides which groups of details appear, and in what order. Properties are read only after
 * checking that their key is available, and an unavailable one is treated like an empty one.
 */
#include "actions/AddressBookContactsView.h"

#include "actions/ActionPainting.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/ModalStateManager.h"

#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ActionPainting;
using P = Contact::Property;

namespace {
QLabel* text(const QString& s, const QFont& f, const QColor& c, QWidget* parent) {
    auto* l = new QLabel(s, parent);
    // Contact data is shown literally, so markup in a name or note is not interpreted.
    l->setTextFormat(Qt::PlainText);
    l->setFont(f);
    // The orange badge text in its readable form; every other colour is a text token already.
    AppColors::setTextColor(l, c.rgb() == systemOrange().rgb() ? AppColors::orangeText() : c);
    return l;
}
// Guards the optional properties. Call it before reading one, as the code below does.
bool has(const Contact& c, P p) { return c.isKeyAvailable(p); }
// The prefix brings the opening bracket: "Emails (" with 3 gives "Emails (3)".
QString counted(const QString& prefix, qsizetype n) { return prefix + QString::number(n) + QLatin1Char(')'); }
// Picks the title colour by the start of the icon name, so "phone.circle" matches "phone". The
// last colour serves everything else, here the social profiles.
QColor sectionColor(const QString& icon) {
    if (icon.startsWith(QLatin1String("envelope"))) return ActionPainting::systemGreen();
    if (icon.startsWith(QLatin1String("phone"))) return ActionPainting::systemPurple();
    if (icon.startsWith(QLatin1String("location"))) return ActionPainting::systemRed();
    if (icon.startsWith(QLatin1String("link"))) return QColor(50, 173, 230);
    if (icon.startsWith(QLatin1String("gift"))) return QColor(255, 45, 85);
    return QColor(88, 86, 214);
}
}  // namespace

// The order follows the locale, not the script of the name. Given Ann, middle B and family Lee
// become "Ann B Lee" in English and "LeeAnnB" in Japanese, where the parts are joined without
// spaces and prefix and suffix are left out.
QString AddressBookContactsView::displayName(const Contact& c, const QLocale& locale) {
    const QString given = has(c, P::givenName) ? c.givenName : QString();
    const QString middle = has(c, P::middleName) ? c.middleName : QString();
    const QString family = has(c, P::familyName) ? c.familyName : QString();
    const QString prefix = has(c, P::namePrefix) ? c.namePrefix : QString();
    const QString suffix = has(c, P::nameSuffix) ? c.nameSuffix : QString();
    const bool familyFirst = locale.language() == QLocale::Chinese || locale.language() == QLocale::Japanese ||
                             locale.language() == QLocale::Korean;
    QStringList parts;
    if (familyFirst) parts = {family, given, middle};
    else parts = {prefix, given, middle, family, suffix};
    // An empty QString equals a null one, so this removes both kinds and no doubled separators
    // appear.
    parts.removeAll(QString());
    if (!parts.isEmpty()) return parts.join(familyFirst ? QString() : QStringLiteral(" "));
    QStringList fallback;
    if (!given.isEmpty()) fallback << given;
    if (!family.isEmpty()) fallback << family;
    if (!fallback.isEmpty()) return fallback.join(QLatin1Char(' '));
    return QStringLiteral("Unknown Contact");
}

// Blank parts disappear together with their comma: a street, a city and a country alone give
// "street, city, country". An address with no parts gives an empty string.
QString AddressBookContactsView::formatAddress(const Contact::PostalAddress& a) {
    QStringList parts = {a.street, a.city, a.state, a.postalCode, a.country};
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

// A month or day of 0 counts as not set, and the year is optional. Month 5 and day 17 without a
// year give "Month: 5, Day: 17".
QString AddressBookContactsView::formatBirthday(const Contact::Birthday& b) {
    QStringList parts;
    if (b.month > 0) parts << QStringLiteral("Month: ") + QString::number(b.month);
    if (b.day > 0) parts << QStringLiteral("Day: ") + QString::number(b.day);
    if (b.year) parts << QStringLiteral("Year: ") + QString::number(*b.year);
    return parts.join(QStringLiteral(", "));
}

QString AddressBookContactsView::identifierBadge(const QString& identifier) {
    // left(8) returns the whole string when it is shorter, so no length check is needed.
    return QStringLiteral("ID: ") + identifier.left(8) + QStringLiteral("...");
}

// Unwraps the markers that the system's address book puts around its built-in labels:
// "_$!<Home>!$_" has 12 characters, 4 on each side are cut and "Home" remains. Labels typed by the
// user have no markers and come back unchanged.
QString AddressBookContactsView::labelText(const QString& label) {
    const QLatin1String open("_$!<"), close(">!$_");
    // The size check makes sure something is left between the markers; a label made of the two
    // markers alone is returned as it is.
    if (!label.startsWith(open) || !label.endsWith(close) || label.size() <= open.size() + close.size()) return label;
    const QString inner = label.mid(open.size(), label.size() - open.size() - close.size());
    static const QHash<QString, QString> words{
        {QStringLiteral("HomeFAX"), QStringLiteral("Home Fax")},   {QStringLiteral("WorkFAX"), QStringLiteral("Work Fax")},
        {QStringLiteral("OtherFAX"), QStringLiteral("Other Fax")}, {QStringLiteral("HomePage"), QStringLiteral("Home Page")},
        {QStringLiteral("AssistantPhone"), QStringLiteral("Assistant")},
    };
    // Words missing from the table, such as "Home" or "Work", are used as they stand.
    return words.value(inner, inner);
}

// Builds the detail groups in the order in which card() places them. A group without entries is
// left out entirely, so the ones after it move up in the grid.
QList<AddressBookContactsView::Section> AddressBookContactsView::sections(const Contact& c) {
    QList<Section> out;
    auto labeled = [](const QList<Contact::LabeledValue>& list) {
        QStringList items;
        // Label and value are joined by a colon without a space, as in "Work:555 0100".
        for (const auto& v : list) items << labelText(v.label) + QLatin1Char(':') + v.value;
        return items;
    };
    if (has(c, P::emailAddresses) && !c.emailAddresses.isEmpty())
        out << Section{"envelope.circle", counted("Emails (", c.emailAddresses.size()), labeled(c.emailAddresses)};
    if (has(c, P::phoneNumbers) && !c.phoneNumbers.isEmpty())
        out << Section{"phone.circle", counted("Phones (", c.phoneNumbers.size()), labeled(c.phoneNumbers)};
    if (has(c, P::postalAddresses) && !c.postalAddresses.isEmpty()) {
        QStringList items;
        // Only the address itself is listed, without its label; the web addresses below are
        // treated the same way.
        for (const auto& a : c.postalAddresses) items << formatAddress(a);
        out << Section{"location.circle", counted("Addresses (", c.postalAddresses.size()), items};
    }
    if (has(c, P::urlAddresses) && !c.urlAddresses.isEmpty()) {
        QStringList items;
        for (const auto& u : c.urlAddresses) items << u.value;
        out << Section{"link.circle", counted("URLs (", c.urlAddresses.size()), items};
    }
    if (has(c, P::birthday) && c.birthday) out << Section{"gift.circle", "Birthday", {formatBirthday(*c.birthday)}};
    if (has(c, P::socialProfiles) && !c.socialProfiles.isEmpty())
        out << Section{"person.2.circle", counted("Social (", c.socialProfiles.size()), labeled(c.socialProfiles)};
    return out;
}

// The parameter is moved into contacts_, so the body must read the member and not the emptied
// parameter.
AddressBookContactsView::AddressBookContactsView(QList<Contact> contacts, ModalStateManager* modals, QWidget* parent)
    : QWidget(parent), contacts_(std::move(contacts)), modals_(modals) {
    setObjectName(QStringLiteral("addressBookContactsView"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Address Book Contacts"));  // the sheet that shows it takes it
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 12);
    column->setSpacing(16);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 0, 20, 0);
    header->addWidget(text(QStringLiteral("Address Book Contacts"), uiFont(17, QFont::Bold), AppColors::primaryText(), this));
    header->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    // The view does not close itself but asks the modal manager to. Without a manager the button
    // does nothing.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (modals_) modals_->dismissCurrentModal();
    });
    header->addWidget(close_);
    column->addLayout(header);
    if (contacts_.isEmpty()) {
        column->addStretch(1);
        auto* icon = new QLabel(this);
        icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 48, systemOrange()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* title = text(QStringLiteral("No Contacts Found"), uiFont(15, QFont::DemiBold), AppColors::primaryText(), this);
        column->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* hint = text(QStringLiteral("Either no contacts exist or permission was not granted"), uiFont(13),
                            AppColors::secondaryText(), this);
        hint->setAlignment(Qt::AlignHCenter);
        column->addWidget(hint, 0, Qt::AlignHCenter);
        // One part of free space above and two below put the notice in the upper part of the view.
        column->addStretch(2);
        // The header with its close button is already in place, so the empty state needs nothing
        // from the code below.
        return;
    }
    QLabel* found = text(QStringLiteral("Found ") + QString::number(contacts_.size()) + QStringLiteral(" contacts:"),
                         uiFont(13, QFont::DemiBold), AppColors::primaryText(), this);
    found->setContentsMargins(20, 0, 20, 0);
    column->addWidget(found);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(20, 0, 20, 0);
    cards->setSpacing(12);
    for (const Contact& c : contacts_) cards->addWidget(card(c, list));
    // Takes up the spare height, so that a few cards stay at the top at their own size instead of
    // being stretched.
    cards->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// Lays out one contact: names and identifier badge on top, the detail groups in two columns, the
// note below. The labels are children of the card and are deleted with it. Inside, the local
// variable card hides the method of the same name.
QWidget* AddressBookContactsView::card(const Contact& c, QWidget* parent) {
    auto* card = new WindowParts::Card(withAlpha(systemGray(), 0.05), 12, parent, withAlpha(systemGray(), 0.2));
    card->setObjectName(QStringLiteral("contactCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* person = new QLabel(card);
    person->setPixmap(symbolPixmap(QStringLiteral("person.circle"), 18, systemBlue()));
    header->addWidget(person);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    names->addWidget(text(displayName(c), uiFont(14, QFont::DemiBold), AppColors::primaryText(), card));
    if (has(c, P::organizationName) && !c.organizationName.isEmpty())
        names->addWidget(text(c.organizationName, uiFont(12), systemBlue(), card));
    if (has(c, P::jobTitle) && !c.jobTitle.isEmpty())
        names->addWidget(text(c.jobTitle, uiFont(11), AppColors::secondaryText(), card));
    header->addLayout(names, 1);
    QLabel* badge = text(identifierBadge(c.identifier), uiFont(9, QFont::Medium), systemOrange(), card);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,0.1); border-radius: 4px; padding: 2px 6px; }"));
    header->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(header);
    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(8);
    // Equal stretch keeps both columns the same width, whatever the length of their text.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<Section> list = sections(c);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Section& s = list.at(i);
        const QColor color = sectionColor(s.icon);
        auto* cell = new QVBoxLayout();
        cell->setSpacing(4);
        cell->addWidget(text(s.title, uiFont(11, QFont::Medium), color, card));
        for (const QString& item : s.items) {
            QLabel* l = text(item, uiFont(10), AppColors::secondaryText(), card);
            l->setWordWrap(true);
            cell->addWidget(l);
        }
        // Fills row by row: groups 0 and 1 go to the first row, 2 and 3 to the second. Top
        // alignment keeps a short group level with a longer neighbour.
        grid->addLayout(cell, int(i / 2), int(i % 2), Qt::AlignTop);
    }
    column->addLayout(grid);
    // The note is added to the outer column, not the grid, so it gets the full width of the card.
    if (has(c, P::note) && !c.note.isEmpty()) {
        column->addSpacing(4);
        column->addWidget(text(QStringLiteral("Notes"), uiFont(11, QFont::Medium), systemGray(), card));
        const QStringList lines = c.note.split(QLatin1Char('\n'));
        // At most the first three lines are shown; mid copes with fewer. These are lines of the
        // note itself, and a long one may still wrap over several rows.
        QLabel* note = text(lines.mid(0, 3).join(QLatin1Char('\n')), uiFont(10), AppColors::secondaryText(), card);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return card;
}
