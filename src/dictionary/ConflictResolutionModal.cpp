/*
 * Lets the user settle each clash between imported records and existing rules, then carries out
 * the import. The choices live in resolution_, keyed by imported record; rows and counters merely
 * mirror it. A click in a ConflictRow goes through its callback to setChoice(), which stores the
 * choice and calls refresh() to bring counters, button and rows in line. Rows are added in
 * conflict order as scrolling needs them, so row i belongs to conflict i.
 * performConflictResolution() is where the rules reach the manager, after which the callback gets
 * the number imported.
 */
#include "dictionary/ConflictResolutionModal.h"

#include "app/LocalizationService.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionaryPageLogic.h"
#include "dictionary/DictionaryWidgets.h"
#include "model/SegmentedControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace DictionaryWidgets;
using Choice = ImportResolution::Choice;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }
}

// The one colour tints the title here and, with lower opacity, the background and border in
// paintEvent().
CompactRuleCard::CompactRuleCard(const QString& title, const QString& searchTerms, const QString& replacement,
                                 const QString& spacingOption, bool isEnabled, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(text(title, 11, QFont::DemiBold, color, this));
    top->addStretch(1);
    top->addWidget(symbolLabel(isEnabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                               10, isEnabled ? green() : grey(), this));
    v->addLayout(top);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    v->addLayout(lines);
    auto line = [&](const QString& label, const QString& value, const QColor& valueColor, QFont::Weight weight) {
        auto* h = new QHBoxLayout;
        QLabel* l = text(label, 10, QFont::Normal, secondaryText(), this);
        l->setFixedWidth(45);
        h->addWidget(l);
        QLabel* val = text(value, 10, weight, valueColor, this);
        // Lets the layout make the label narrower than its text, so a long value can't force the
        // card wider.
        val->setMinimumWidth(1);
        // Cuts long values at a fixed 520 px, measured in the label's own font. In a sheet 700
        // wide the margins (2 x 24, 2 x 8, 2 x 12, 2 x 8) leave 596, and the 45 px label leaves
        // 551 before spacing and a scroll bar. Wider margins would need a smaller limit.
        val->setText(val->fontMetrics().elidedText(value, Qt::ElideRight, 520));
        h->addWidget(val, 1);
        lines->addLayout(h);
    };
    line(tr_("Search:"), searchTerms, primaryText(), QFont::Medium);
    line(tr_("Replace:"), replacement, primaryText(), QFont::Medium);
    line(tr_("Spacing:"), spacingOption, blue(), QFont::Normal);
}

void CompactRuleCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_, line = color_;
    fill.setAlphaF(0.05);
    line.setAlphaF(0.2);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    // Half a pixel of inset puts the 1 px border on pixel centres and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Shows the existing rule in red above the imported one in blue, with the choice below. The row
// starts from the resolution it is given and reports later clicks through onChange.
ConflictRow::ConflictRow(const ImportConflict& c, Choice resolution, std::function<void(Choice)> onChange, QWidget* parent)
    : QWidget(parent), resolution_(resolution), onResolutionChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("conflictRow"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    auto* head = new QHBoxLayout;
    // Any type other than exactDuplicate is presented as overlapping terms.
    const bool exact = c.type == ConflictType::exactDuplicate;
    head->addWidget(symbolLabel(exact ? QStringLiteral("doc.on.doc") : QStringLiteral("arrow.triangle.merge"), 14,
                                orange(), this));
    head->addWidget(text(exact ? tr_("Exact duplicate rule") : tr_("Overlapping search terms"), 13, QFont::DemiBold,
                         orange(), this));
    // Conflicts without listed terms get no such label; with helo and heloo it reads "• Terms:
    // helo, heloo".
    if (!c.conflictingTerms.isEmpty())
        head->addWidget(text(QStringLiteral("• Terms: ") + c.conflictingTerms.join(QStringLiteral(", ")), 11,
                             QFont::Normal, secondaryText(), this));
    head->addStretch(1);
    v->addLayout(head);
    v->addWidget(new CompactRuleCard(tr_("Existing Rule"), c.existingRule.searchTerms, c.existingRule.replacement,
                                     DictionaryPageLogic::spacingLabel(c.existingRule.spacingOption),
                                     c.existingRule.isEnabled, red(), this));
    v->addWidget(new CompactRuleCard(tr_("Import Rule"), c.importItem.searchTerms, c.importItem.replacement,
                                     DictionaryPageLogic::spacingLabel(c.importItem.spacingOption), c.importItem.isEnabled,
                                     blue(), this));
    auto* choice = new QVBoxLayout;
    choice->setSpacing(4);
    choice->addWidget(text(tr_("Resolution:"), 11, QFont::Medium, secondaryText(), this));
    auto* seg = new QHBoxLayout;
    seg->setSpacing(0);
    auto* control = new WindowParts::SegmentedControl(this);
    // The order must match the numeric values of Choice, because choose() compares a segment's
    // index with int(choice). Reordering one without the other would mark the wrong segment.
    const QList<QPair<Choice, QString>> items = {{Choice::skip, tr_("Skip")}, {Choice::override, tr_("Override")},
                                                 {Choice::keep, tr_("Keep")}};
    // Inside the loop, choice is the enum value and hides the layout of the same name; after the
    // loop the name means the layout again.
    for (const auto& [choice, title] : items) {
        QPushButton* b = control->addSegment(title);
        b->setChecked(choice == resolution_);
        b->setFont(uiFont(12));
        b->setMinimumWidth(90);
        // The init capture copies the value, since a structured binding can't be captured by plain
        // name before C++20. The row updates itself first and then reports; the sheet's answer
        // calls choose() on this row again with the stored choice.
        connect(b, &QPushButton::clicked, this, [this, choice = choice] {
            choose(choice);
            if (onResolutionChange_) onResolutionChange_(choice);
        });
        segments_ << b;
    }
    seg->addWidget(control);
    seg->addStretch(1);
    choice->addLayout(seg);
    v->addLayout(choice);
}

// Sets the look without calling the callback. setChecked() doesn't emit clicked, so refresh() can
// call this on every row without starting a loop. For a choice with value 1, segment 1 is checked
// and the others are unchecked.
void ConflictRow::choose(Choice choice) {
    resolution_ = choice;
    for (int i = 0; i < segments_.size(); ++i) segments_.at(i)->setChecked(int(choice) == i);
    // The border colour depends on resolution_, so the row must be repainted too.
    update();
}

void ConflictRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = grey();
    fill.setAlphaF(0.05);
    // Override gets a solid blue border; the other choices share a grey one at 20 % opacity.
    QColor border = resolution_ == Choice::override ? blue() : grey();
    if (resolution_ != Choice::override) border.setAlphaF(0.2);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Takes over the parse result and the callback, but refers to the manager, which must outlive the
// sheet. Counters and the import button are created without text, and refresh() fills them at the
// end.
ConflictResolutionModal::ConflictResolutionModal(CSVParseResult parseResult, DictionaryManager& manager,
                                                 std::function<void(int)> onComplete, QWidget* parent)
    : QDialog(parent), resolution_(std::move(parseResult)), manager_(manager), onComplete_(std::move(onComplete)) {
    setObjectName(QStringLiteral("conflictResolutionModal"));
    makeSheet(this, kWidth, kHeight);
    setWindowTitle(tr_("Resolve Import Conflicts"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(20);

    auto* top = new QVBoxLayout;
    top->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(tr_("Resolve Import Conflicts"), 22, QFont::Bold, primaryText(), this));
    QLabel* found = text(QStringLiteral("Found %1 conflicts in your CSV file").arg(resolution_.conflictCount()), 13,
                         QFont::Normal, secondaryText(), this);
    found->setObjectName(QStringLiteral("conflictCount"));
    titles->addWidget(found);
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = new WindowParts::CloseButton(this);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    top->addLayout(header);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    newRules_ = new StatCard(tr_("New Rules"), QString(), QStringLiteral("plus.circle"), green(), this);
    conflicts_ = new StatCard(tr_("Conflicts"), QString(), QStringLiteral("exclamationmark.triangle"), orange(), this);
    willImport_ = new StatCard(tr_("Will Import"), QString(), QStringLiteral("checkmark.circle"), blue(), this);
    cards->addWidget(newRules_);
    cards->addWidget(conflicts_);
    cards->addWidget(willImport_);
    top->addLayout(cards);
    v->addLayout(top);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll_);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(8, 0, 8, 0);
    list_->setSpacing(12);
    // The stretch stays the last item and keeps a few rows at the top; buildRowsInView() relies on
    // it when it inserts before the end.
    list_->addStretch(1);
    scroll_->setWidget(content);
    v->addWidget(scroll_, 1);
    // Scrolling changes the value, while resizing or added rows change the range, so both signals
    // can call for more rows. A call caused by rows just added ends at once when the height built
    // already suffices.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConflictResolutionModal::buildRowsInView);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ConflictResolutionModal::buildRowsInView);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* skip = secondaryButton(tr_("Skip All Conflicts"), this);
    connect(skip, &QPushButton::clicked, this, &ConflictResolutionModal::skipAll);
    QPushButton* over = secondaryButton(tr_("Override All"), this);
    connect(over, &QPushButton::clicked, this, &ConflictResolutionModal::overrideAll);
    buttons->addWidget(skip);
    buttons->addWidget(over);
    buttons->addStretch(1);
    QPushButton* cancel = secondaryButton(tr_("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    import_ = primaryButton(QString(), this);
    import_->setObjectName(QStringLiteral("importSelected"));
    connect(import_, &QPushButton::clicked, this, &ConflictResolutionModal::performConflictResolution);
    buttons->addWidget(import_);
    v->addLayout(buttons);
    // Makes the first rows before the sheet is shown. This needs scroll_ and list_, and refresh()
    // also needs the import button, so both calls stand at the end.
    buildRowsInView();
    refresh();
}

// Once shown, the viewport may be taller than assumed in the constructor, so the rows are topped
// up.
void ConflictResolutionModal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    buildRowsInView();
}

void ConflictResolutionModal::buildRowsInView() {
    const auto& conflicts = resolution_.parseResult().conflicts;
    // Before the first layout the viewport has no real height: the sheet's stands in for it.
    const int viewport = qMax(scroll_->viewport()->height(), kHeight);
    // One viewport for what is in view and one below it. At the top with a height of 600 the
    // target is 1200; rows of 250 plus 12 spacing reach 1048 after four, so a fifth is made and
    // brings it to 1310.
    const int wanted = scroll_->verticalScrollBar()->value() + 2 * viewport;
    // Rows are kept once made and builtHeight_ only grows, so scrolling back builds nothing. The
    // number of rows is also the index of the next conflict.
    while (rows_.size() < conflicts.size() && builtHeight_ < wanted) {
        const int i = int(rows_.size());
        const ImportConflict& conflict = conflicts.at(i);
        // The starting choice is read from resolution_, so a row made after "Override All" shows
        // that choice. The callback captures the index i, which stays right because the rows
        // follow the order of the conflicts.
        auto* row = new ConflictRow(conflict, resolution_.choice(ImportResolution::keyOf(conflict.importItem)),
                                    [this, i](Choice c) { setChoice(i, c); }, scroll_->widget());
        list_->insertWidget(list_->count() - 1, row);  // before the closing stretch
        rows_ << row;
        // The size hint is used because the new row has not been laid out and has no final height
        // yet.
        builtHeight_ += row->sizeHint().height() + list_->spacing();
    }
}

// An index out of range is ignored. The choice is stored under the imported record, not the
// conflict: if one record clashes with two rules, changing either row changes both at the next
// refresh().
void ConflictResolutionModal::setChoice(int index, Choice choice) {
    const auto& conflicts = resolution_.parseResult().conflicts;
    if (index < 0 || index >= conflicts.size()) return;
    resolution_.setChoice(ImportResolution::keyOf(conflicts.at(index).importItem), choice);
    refresh();
}
// Changes the stored choices, not the rows: refresh() updates those already made, and later ones
// read the choice when they are built.
void ConflictResolutionModal::skipAll() {
    resolution_.skipAll();
    refresh();
}
void ConflictResolutionModal::overrideAll() {
    resolution_.overrideAll();
    refresh();
}

void ConflictResolutionModal::refresh() {
    // Valid records less those in conflict: 10 valid with 3 conflicts show 7 new rules.
    newRules_->setValue(QString::number(int(resolution_.parseResult().validItems.size()) - resolution_.conflictCount()));
    conflicts_->setValue(QString::number(resolution_.conflictCount()));
    willImport_->setValue(QString::number(resolution_.willImportCount()));
    // Rows of one record share its choice.
    const auto& conflicts = resolution_.parseResult().conflicts;
    // Covers just the rows made so far, which may be fewer than the conflicts.
    for (qsizetype i = 0; i < rows_.size() && i < conflicts.size(); ++i)
        rows_.at(i)->choose(resolution_.choice(ImportResolution::keyOf(conflicts.at(i).importItem)));
    import_->setText(QStringLiteral("Import Selected (%1)").arg(resolution_.willImportCount()));
    // Disabled when the choices leave nothing to import, and while the import runs.
    import_->setEnabled(resolution_.willImportCount() > 0 && !isProcessing_);
}

// Repeats the button's conditions, because this method is public and can be called without a
// click.
void ConflictResolutionModal::performConflictResolution() {
    if (isProcessing_ || resolution_.willImportCount() == 0) return;
    // Set before the work and not cleared afterwards, so one sheet imports at most once; refresh()
    // then disables the button.
    isProcessing_ = true;
    refresh();
    const int count = resolution_.perform(manager_);
    // Kept as the last statement, since the import sheet's callback closes this sheet.
    if (onComplete_) onComplete_(count);
}
