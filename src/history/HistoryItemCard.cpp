/*
 * Shows one history record as a clickable card and runs its retry. The constructor creates the
 * widgets empty, and refresh() then derives their texts and visibility from the record, the
 * reference time and the retrying flag. Each setter for the record or the time, and each step of a
 * retry, therefore changes the state first and calls refresh() after. Selection affects only
 * painting, so it just asks for a repaint.
 */
#include "history/HistoryItemCard.h"

#include "history/HistoryRetry.h"
#include "history/HistoryViewParts.h"
#include "model/DesignTokens.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace HistoryViewParts;

namespace {
constexpr int kPreviewLength = 160;

// Turns while a retry runs.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        setAccessibleName(localized(QStringLiteral("Retrying")));
    }
    // Safe to repeat: the timer id tells whether it is already running, so a second start adds no
    // second timer and a second stop cancels nothing. Without a platform clock the arc stays
    // still.
    void setSpinning(bool on) {
        Clock* clock = Platform::shared().clock;
        if (!clock) return;
        if (on && timer == Clock::kNoTimer) {
            timer = clock->repeating(80, this, [this] {
                // Twelve ticks of 30 degrees make a full turn.
                angle = (angle + 30) % 360;
                update();
            });
        } else if (!on && timer != Clock::kNoTimer) {
            // The id is reset in the same step, so a later start sees no timer running.
            clock->cancel(std::exchange(timer, Clock::kNoTimer));
        }
    }
    // Stops the timer, whose callback uses this widget.
    ~Spinner() override { setSpinning(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::blue(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, counterclockwise, so the negated start makes
        // the arc turn clockwise. The span of 270 degrees leaves a quarter open, which makes the
        // turning visible.
        p.drawArc(QRectF(2, 2, 10, 10), -angle * 16, 270 * 16);
    }

private:
    int angle = 0;
    Clock::TimerId timer = Clock::kNoTimer;
};

// Shortens by UTF-16 units without splitting a surrogate pair. If a 200-unit text has a high
// surrogate at index 159, the cut moves from 160 to 159 and the whole character is dropped.
QString preview(const QString& text) {
    if (text.size() <= kPreviewLength) return text;
    int cut = kPreviewLength;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("…");
}
}  // namespace

// The retry service is kept by reference, so it must outlive the card.
HistoryItemCard::HistoryItemCard(const TranscriptionHistoryItem& item, HistoryRetry& retry, QWidget* parent)
    : QWidget(parent), item_(item), retryService_(retry) {
    setObjectName(QStringLiteral("HistoryItemCard"));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 12, 12);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    mode_ = label(QString(), Typography::font(11, Typography::FontWeight::semibold), AppColors::blueText(), this);
    top->addWidget(mode_);
    age_ = label(QString(), Typography::font(11), AppColors::secondaryText(), this);
    top->addWidget(age_);
    status_ = label(QString(), Typography::font(11, Typography::FontWeight::medium), AppColors::secondaryText(), this);
    top->addWidget(status_);
    top->addStretch(1);
    delete_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, AppColors::secondaryText(),
                               localized(QStringLiteral("Delete")), this);
    // The callback is looked up at click time, so the owner can set it after construction.
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (onDelete) onDelete();
    });
    top->addWidget(delete_);
    column->addLayout(top);

    text_ = label(QString(), Typography::font(13), AppColors::primaryText(), this);
    text_->setWordWrap(true);
    column->addWidget(text_);
    failure_ = label(QString(), Typography::font(12), AppColors::redText(), this);
    failure_->setWordWrap(true);
    failure_->setObjectName(QStringLiteral("failureMessage"));
    column->addWidget(failure_);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    bottom->addWidget(new Symbol(QStringLiteral("clock"), 11, AppColors::secondaryText(), this));
    duration_ = label(QString(), Typography::font(11), AppColors::secondaryText(), this);
    bottom->addWidget(duration_);
    retries_ = label(QString(), Typography::font(11), AppColors::secondaryText(), this);
    retries_->setObjectName(QStringLiteral("retryCount"));
    bottom->addWidget(retries_);
    bottom->addStretch(1);
    spinner_ = new Spinner(this);
    spinner_->hide();
    bottom->addWidget(spinner_);
    retry_ = symbolTextButton(QStringLiteral("arrow.clockwise"), localized(QStringLiteral("Retry")), AppColors::blue(),
                              this);
    retry_->setFont(Typography::font(12));
    connect(retry_, &QPushButton::clicked, this, [this] { startRetry(); });
    bottom->addWidget(retry_);
    column->addLayout(bottom);

    error_ = label(QString(), Typography::font(11), AppColors::redText(), this);
    error_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("retryError"));
    error_->hide();
    column->addWidget(error_);

    // Must be set before refresh(), which computes the record's age from it.
    now_ = Platform::shared().clock ? Platform::shared().clock->now() : QDateTime::currentDateTimeUtc();
    refresh();
}

// Tests isHidden() rather than isVisible(), so the error is still reported while the card's window
// is not on screen.
QString HistoryItemCard::retryError() const { return error_->isHidden() ? QString() : error_->text(); }

void HistoryItemCard::setItem(const TranscriptionHistoryItem& item) {
    item_ = item;
    refresh();
}

void HistoryItemCard::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void HistoryItemCard::setNow(const QDateTime& now) {
    now_ = now;
    refresh();
}

// Rebuilds everything shown from item_, now_ and isRetrying_. The retry error is the exception:
// startRetry() sets it, and this method only hides it.
void HistoryItemCard::refresh() {
    mode_->setText(localized(TranscriptionModes::rawValue(item_.mode)));
    age_->setText(age(item_.date, now_));
    QColor statusColor = AppColors::secondaryText();
    switch (item_.status) {
    case HistoryItemStatus::completed: statusColor = AppColors::greenText(); break;
    case HistoryItemStatus::pending: statusColor = AppColors::blueText(); break;
    case HistoryItemStatus::failed: statusColor = AppColors::redText(); break;
    }
    status_->setText(localized(HistoryItemStatuses::rawValue(item_.status)));
    AppColors::setTextColor(status_, statusColor);
    text_->setText(preview(item_.text));
    // A record that failed before any result says why, not that it is still working.
    const bool failed = item_.status == HistoryItemStatus::failed;
    // Hidden only for a failed record without a transcript; a pending one still shows its text.
    text_->setVisible(item_.hasTranscript() || !failed);
    failure_->setText(failed ? item_.errorMessage.value_or(QString()) : QString());
    // Reads the label just filled in, so a failed record without a message leaves no empty line.
    failure_->setVisible(failed && !failure_->text().isEmpty());
    // AlignAbsolute keeps right-to-left text on the right even in a mirrored layout, where a plain
    // AlignRight would flip to the left.
    text_->setAlignment((item_.text.isRightToLeft() ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft) | Qt::AlignTop);
    duration_->setText(item_.formattedDuration());
    retries_->setText(localized(QStringLiteral("Retries: ")) + QString::number(item_.retryCount));
    retries_->setVisible(item_.retryCount > 0);
    // The button stays visible but disabled during a retry, even if setItem() brings in a record
    // that can no longer be retried.
    retry_->setVisible(HistoryRetry::canRetry(item_) || isRetrying_);
    retry_->setEnabled(!isRetrying_);
    spinner_->setVisible(isRetrying_);
    // The cast holds because the constructor assigns nothing but a Spinner to this member; the
    // header cannot name the type, which is local to this file.
    static_cast<Spinner*>(spinner_)->setSpinning(isRetrying_);
    // A completed record has nothing left to explain.
    if (item_.status == HistoryItemStatus::completed) error_->hide();
    update();
}

void HistoryItemCard::startRetry() {
    // Repeats the button's conditions because this method is public and can be called directly.
    if (isRetrying_ || !HistoryRetry::canRetry(item_)) return;
    isRetrying_ = true;
    error_->hide();
    refresh();
    // The answer arrives later, and the card may have been deleted by then; the guarded pointer
    // turns null in that case.
    QPointer<HistoryItemCard> self(this);
    retryService_.retry(item_, [self](std::optional<QString> error) {
        if (!self) return;
        // Cleared before refresh(), which otherwise would keep the spinner running and the button
        // disabled. The error is shown before it too, so that a record completed in the meantime
        // hides it again.
        self->isRetrying_ = false;
        if (error) {
            self->error_->setText(*error);
            self->error_->show();
        }
        self->refresh();
    });
}

void HistoryItemCard::mouseReleaseEvent(QMouseEvent* event) {
    // Counts only if the button is released inside the card, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect) onSelect();
}

void HistoryItemCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres a one-pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, AppColors::color(AppColors::Role::field, palette()));
    if (selected_) {
        QColor tint = AppColors::blue();
        // A light tint over the field colour already painted, so the text stays readable.
        tint.setAlphaF(0.08f);
        p.fillPath(shape, tint);
        p.setPen(QPen(AppColors::blue(), 2));
        p.drawPath(shape);
        // The accent bar starts and ends 8 short of the edges, clear of the rounded corners: in a
        // card 100 high the outline is 99 and the bar 83.
        p.fillRect(QRectF(r.left(), r.top() + 8, 3, r.height() - 16), AppColors::blue());
    } else {
        p.setPen(QPen(AppColors::color(AppColors::Role::separator, palette()), 1));
        p.drawPath(shape);
    }
}
