/*
 * Lets the user pick one text by typing, arrow keys or mouse. The list is filled once in the
 * constructor; filter() only hides and shows rows, so a row number keeps its meaning while the
 * popup lives. Return, activation and clicks all end in choose(), which closes the popup and then
 * emits the option. The popup deletes itself on closing, so whoever opens it must not hold on to
 * it with a plain pointer.
 */
#include "onboarding/ChoiceList.h"

#include "model/DesignTokens.h"
#include "onboarding/OnboardingStepStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

ChoiceList::ChoiceList(const QStringList& options, const QString& current, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("choiceList"));
    // Qt carries this deletion out later, from the event loop, which is why choose() can still
    // emit after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("choiceSearch"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setFont(OnboardingStepStyle::stepFont(13));
    layout->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("choiceOptions"));
    list_->setFont(OnboardingStepStyle::stepFont(13));
    list_->setFixedHeight(kListHeight);
    // The longest names end in an ellipsis (whole in their tooltip) rather than the list
    // scrolling sideways for them.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    list_->addItems(options);
    for (int row = 0; row < list_->count(); ++row) list_->item(row)->setToolTip(list_->item(row)->text());
    layout->addWidget(list_);
    // Should the same text occur twice, the last one becomes current. A `current` that is not in
    // the list falls back to the first row, so Return works at once.
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->text() == current) list_->setCurrentRow(row);
    if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0);

    connect(search_, &QLineEdit::textChanged, this, &ChoiceList::filter);
    connect(search_, &QLineEdit::returnPressed, this, [this] { choose(list_->currentRow()); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
    // Up and down move through the list while the search keeps the focus.
    search_->installEventFilter(this);
}

QStringList ChoiceList::shownOptions() const {
    QStringList shown;
    for (int row = 0; row < list_->count(); ++row)
        if (!list_->item(row)->isHidden()) shown << list_->item(row)->text();
    return shown;
}

// Keeps the current row while it still matches, else moves to the first match. With "English"
// current among English, German and French, typing "er" leaves only German and makes it current.
// With no match `first` stays -1, which clears the current row; the last line sets one again as
// soon as something matches.
void ChoiceList::filter(const QString& text) {
    const QString wanted = text.trimmed();
    int first = -1;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && first < 0) first = row;
    }
    if (list_->currentItem() && list_->currentItem()->isHidden()) list_->setCurrentRow(first);
    if (first >= 0 && !list_->currentItem()) list_->setCurrentRow(first);
}

// Steps over hidden rows and stops at the ends without wrapping round. Both arrow keys are
// swallowed even when nothing moves; other keys reach the search field.
bool ChoiceList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int step = key == Qt::Key_Down ? 1 : -1;
            for (int row = list_->currentRow() + step; row >= 0 && row < list_->count(); row += step)
                if (!list_->item(row)->isHidden()) {
                    list_->setCurrentRow(row);
                    break;
                }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ChoiceList::choose(int row) {
    // Return with no match arrives here as row -1 and leaves the popup open.
    if (row < 0 || row >= list_->count() || list_->item(row)->isHidden()) return;
    const QString option = list_->item(row)->text();
    close();
    emit chosen(option);
}

void ChoiceList::popUpBelow(QWidget* anchor) {
    setMinimumWidth(std::max(anchor->width(), 280));
    // The real size is needed before placing, as the sums below use width() and height().
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // Kept on the anchor's screen: above the anchor when there is no room below.
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // With the screen ending at 1000, a popup 330 high and an anchor from 770 to 800, 1130 is
        // too low, so the popup starts at 440 and ends at the anchor's top.
        if (at.y() + height() > room.bottom()) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
        // The inner max keeps the upper bound from falling below the lower one when the popup is
        // wider than the screen; std::clamp is undefined for such bounds.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::max(at.y(), room.top()));
    }
    move(at);
    show();
    search_->setFocus();
    if (list_->currentItem()) list_->scrollToItem(list_->currentItem(), QAbstractItemView::PositionAtCenter);
}
