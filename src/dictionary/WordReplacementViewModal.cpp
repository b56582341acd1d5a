/*
 * Builds a fixed-size, read-only dialog from one rule, all in the constructor. The values are
 * turned into text once, so a later change to the rule does not show in an open dialog. The detail
 * rows and the grid of term chips share one scrolling body, while the title and the close button
 * stay outside it and remain in view.
 */
#include "dictionary/WordReplacementViewModal.h"

#include "app/LocalizationService.h"
#include "dictionary/DictionaryWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace DictionaryWidgets;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }
// Converts to local time before formatting. An invalid date formats as an empty string, and that
// check returns an empty value instead of a lone " at ". The time follows the locale's short
// style, so 14:07 reads as 2:07 PM in US English.
QString formatted(const QDateTime& date) {
    const QLocale locale;
    return locale.toString(date.toLocalTime().date(), QLocale::LongFormat).isEmpty()
               ? QString()
               : locale.toString(date.toLocalTime().date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
                     locale.toString(date.toLocalTime().time(), QLocale::ShortFormat);
}
}  // namespace

DetailRow::DetailRow(const QString& title, const QString& value, const QString& icon, QWidget* parent)
    : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(12);
    QLabel* sym = symbolLabel(icon, 14, blue(), this);
    // A fixed width keeps the text of stacked rows aligned, however wide each symbol is.
    sym->setFixedWidth(20);
    h->addWidget(sym, 0, Qt::AlignTop);
    auto* v = new QVBoxLayout;
    v->setSpacing(2);
    v->addWidget(text(title, 12, QFont::Medium, secondaryText(), this));
    QLabel* val = text(value, 13, QFont::Normal, primaryText(), this);
    val->setWordWrap(true);
    v->addWidget(val);
    // The stretch gives the text column all the width left over, which is the width the value
    // wraps to.
    h->addLayout(v, 1);
}

WordReplacementViewModal::WordReplacementViewModal(const WordReplacement& r, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("wordReplacementViewModal"));
    makeSheet(this, kWidth, kHeight);
    auto* v = new QVBoxLayout(this);
    // Tighter than the usual sheet, so that the five rows and a row of chips fit its fixed height.
    v->setContentsMargins(24, 20, 24, 20);
    v->setSpacing(12);
    QLabel* title = text(tr_("Replacement Rule Details"), 20, QFont::Bold, primaryText(), this);
    setWindowTitle(title->text());
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    // Many search terms would squeeze the rows in a fixed-size sheet: the details scroll instead.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so long values wrap. This matters because the
    // horizontal bar is off: wider content would be cut off with no way to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(10);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(2);
    rows->addWidget(new DetailRow(QStringLiteral("Search Terms"), r.searchTerms, QStringLiteral("magnifyingglass"), this));
    rows->addWidget(new DetailRow(QStringLiteral("Replacement"), r.replacement, QStringLiteral("arrow.right"), this));
    rows->addWidget(new DetailRow(QStringLiteral("Status"), r.isEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                                  r.isEnabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                                  this));
    rows->addWidget(new DetailRow(QStringLiteral("Created"), formatted(r.createdAt), QStringLiteral("calendar"), this));
    rows->addWidget(new DetailRow(QStringLiteral("Last Updated"), formatted(r.updatedAt), QStringLiteral("clock"), this));
    // The rows were created with the dialog as parent; adding their layout here moves them under
    // the body, so they scroll with it.
    bodyLayout->addLayout(rows);
    auto* terms = new QVBoxLayout;
    terms->setSpacing(8);
    terms->addWidget(text(tr_("Individual Search Terms:"), 13, QFont::Medium, primaryText(), this));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    for (int column = 0; column < 2; ++column) {
        grid->setColumnStretch(column, 1);
        grid->setColumnMinimumWidth(column, 10);
    }
    const QStringList list = r.searchTermsArray();
    // Fills the grid left to right, two to a line: index 3 lands in row 1, column 1. An empty list
    // leaves the heading with no chips below it.
    for (qsizetype i = 0; i < list.size(); ++i) {
        QLabel* c = chip(list.at(i), blue(), 12, QFont::Normal, 8, 4, 4, this);
        c->setObjectName(QStringLiteral("termChip"));
        grid->addWidget(c, int(i / 2), int(i % 2), Qt::AlignCenter);
    }
    terms->addLayout(grid);
    bodyLayout->addLayout(terms);
    bodyLayout->addStretch(1);
    // The scroll area takes ownership of the body here, after the body's layout is in place.
    scroll->setWidget(body);
    v->addWidget(scroll, 1);
    QPushButton* close = primaryButton(tr_("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(close, 0, Qt::AlignCenter);
}
