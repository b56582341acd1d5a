/*
 * Builds and paints one expandable row for a recording, turning an item and a playback state into
 * child widgets and sending user actions out through callbacks. The constructor makes the header
 * and failure row once. setItem and setState store their argument and end in refresh, which writes
 * the stored values to the widgets and calls buildDetails the first time the row is expanded. A
 * later setItem with changed content throws those details away, so the null tests on details_
 * decide between building and updating. Clicks change nothing here: the row looks different only
 * after its owner passes in a new state.
 */
#include "history/TranscriptionItemView.h"

#include "history/HistoryViewParts.h"
#include "history/InteractiveTranscriptionView.h"
#include "model/DesignTokens.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

using namespace HistoryViewParts;

namespace {
// The header: one click target for expanding, under its two buttons.
class HeaderRow : public QWidget {
public:
    explicit HeaderRow(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> onClick;

protected:
    // A press that is dragged off the header before release does not count. The play and delete
    // buttons handle their own left clicks, so pressing one of them does not also toggle the row.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
};

// The mark of the transcription mode: a filled blue dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::blue());
        // Centred in the 16 by 16 widget: 4 of margin, 8 of dot, 4 of margin, so the mark takes
        // the same space as the 16-wide ones.
        p.drawEllipse(QRectF(4, 4, 8, 8));
    }
};

// The recording's panel: the base colour at half opacity, radius 8.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The palette is read at each paint, so a palette change shows at the next repaint without
        // rebuilding the panel.
        QColor fill = AppColors::color(AppColors::Role::window, palette());
        fill.setAlphaF(0.5f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, fill);
    }
};

// Two of the results are not symbol names: processing gives a character to be drawn as text, and
// "dot" is a marker the constructor tests for to create a Dot. A new mode needs both this switch
// and that choice checked.
QString modeSymbol(TranscriptionMode mode) {
    switch (mode) {
    case TranscriptionMode::translation: return QStringLiteral("globe");
    case TranscriptionMode::action: return QStringLiteral("gearshape.fill");
    case TranscriptionMode::processing: return QStringLiteral("\u03DF");
    case TranscriptionMode::search: return QStringLiteral("viewfinder");
    case TranscriptionMode::transcription: return QStringLiteral("dot");
    }
    // Reached only by a value outside the listed modes, which then gets the plain dot.
    return QStringLiteral("dot");
}

// A missing text and an empty one count the same, so neither gets a section in the details.
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }
}  // namespace

// The pasteboard and clock are kept by reference and handed on to the copy buttons, so both must
// outlive the row. No details are built here, because a default State is collapsed.
TranscriptionItemView::TranscriptionItemView(const TranscriptionHistoryItem& item, Pasteboard& pasteboard,
                                             Clock& clock, QWidget* parent)
    : QWidget(parent), item_(item), pasteboard_(pasteboard), clock_(clock) {
    setObjectName(QStringLiteral("TranscriptionItemView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new HeaderRow(this);
    // The callback is looked up at click time, so the owner may assign it after construction;
    // until then a click does nothing. The other handlers in this class work the same way.
    header->onClick = [this] {
        if (onToggleExpand) onToggleExpand();
    };
    header_ = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    const QFont caption = Typography::font(11);
    chevron_ = new Symbol(QStringLiteral("chevron.right"), 12, AppColors::secondaryText(), header);
    auto* chevronBox = new QWidget(header);
    chevronBox->setFixedWidth(16);
    auto* chevronLayout = new QHBoxLayout(chevronBox);
    chevronLayout->setContentsMargins(2, 0, 2, 0);
    chevronLayout->addWidget(chevron_);
    row->addWidget(chevronBox);

    const QString mark = modeSymbol(item_.mode);
    if (mark == QStringLiteral("dot")) {
        modeBox_ = new Dot(header);
    } else if (item_.mode == TranscriptionMode::processing) {
        // The processing mark is a text character, so it goes into a label; its fixed 16 by 16
        // size keeps the tag beside it aligned with rows that use a symbol.
        QLabel* l = label(mark, Typography::font(12, Typography::FontWeight::bold), AppColors::blueText(), header);
        l->setFixedSize(16, 16);
        l->setAlignment(Qt::AlignCenter);
        modeBox_ = l;
    } else {
        modeBox_ = new Symbol(mark, 16, AppColors::blue(), header);
    }
    modeBox_->setObjectName(QStringLiteral("modeMark"));
    row->addWidget(modeBox_);

    tag_ = label(tagOf(item_.uid), Typography::monospaced(11), AppColors::secondaryText(), header);
    row->addWidget(tag_);
    row->addWidget(label(localized(QStringLiteral("•")), caption, AppColors::secondaryText(), header));
    // Left empty here, like the status and duration below; the refresh at the end of the
    // constructor fills them in.
    age_ = label(QString(), caption, AppColors::secondaryText(), header);
    row->addWidget(age_);
    status_ = new Symbol(QString(), 12, AppColors::blue(), header);
    row->addWidget(status_);
    // Takes up the spare width, which keeps the duration and buttons at the right edge.
    row->addStretch(1);
    auto* durationBox = new QHBoxLayout();
    durationBox->setSpacing(4);
    durationBox->addWidget(new Symbol(QStringLiteral("clock"), 11, AppColors::secondaryText(), header));
    duration_ = label(QString(), caption, AppColors::secondaryText(), header);
    durationBox->addWidget(duration_);
    durationBox->addSpacing(8);
    row->addLayout(durationBox);
    headerPlay_ = new SymbolButton(QStringLiteral("play.circle"), 16, AppColors::blue(),
                                   localized(QStringLiteral("Play audio")), header);
    connect(headerPlay_, &QAbstractButton::clicked, this, [this] {
        if (onPlayPause) onPlayPause();
    });
    row->addWidget(headerPlay_);
    QColor red = AppColors::red();
    red.setAlphaF(0.8f);
    delete_ = new SymbolButton(QStringLiteral("trash"), 12, red, localized(QStringLiteral("Delete")), header);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (onDelete) onDelete();
    });
    row->addWidget(delete_);
    column->addWidget(header_);

    // A failed entry says why, and offers to send its recording again.
    failureRow_ = new QWidget(this);
    failureRow_->setObjectName(QStringLiteral("failureRow"));
    auto* failure = new QVBoxLayout(failureRow_);
    // The left margin of 40 is the header's margin of 12, the chevron box of 16 and the spacing of
    // 12, so the message starts directly under the mode mark.
    failure->setContentsMargins(40, 0, 12, 12);
    failure->setSpacing(4);
    auto* failureLine = new QHBoxLayout();
    failureLine->setSpacing(12);
    failure_ = label(QString(), Typography::font(12), AppColors::redText(), failureRow_);
    failure_->setObjectName(QStringLiteral("failureMessage"));
    failure_->setWordWrap(true);
    failureLine->addWidget(failure_, 1);
    retry_ = symbolTextButton(QStringLiteral("arrow.clockwise"), localized(QStringLiteral("Retry")), AppColors::blue(),
                              failureRow_);
    retry_->setFont(Typography::font(12));
    connect(retry_, &QPushButton::clicked, this, [this] {
        // The state is tested again at the click, in addition to refresh disabling the button, so
        // one retry cannot start another while it runs.
        if (onRetry && !state_.isRetrying) onRetry();
    });
    failureLine->addWidget(retry_, 0, Qt::AlignTop);
    failure->addLayout(failureLine);
    retryError_ = label(QString(), Typography::font(11), AppColors::redText(), failureRow_);
    retryError_->setObjectName(QStringLiteral("retryError"));
    retryError_->setWordWrap(true);
    failure->addWidget(retryError_);
    column->addWidget(failureRow_);
    // Must come before refresh, which computes the age against ageNow_ and does not read the clock
    // itself.
    ageNow_ = clock_.now();
    refresh();
}

// For example "ab12cd" gives "AB1". An id shorter than three characters is used whole, and an
// empty one gives an empty tag.
QString TranscriptionItemView::tagOf(const QString& uid) { return uid.left(3).toUpper(); }

QString TranscriptionItemView::tag() const { return tag_->text(); }
// isHidden reports an explicit hide, not whether the widget is on screen, so the answer is right
// even while the row or its window is not shown.
QString TranscriptionItemView::statusSymbol() const { return status_->isHidden() ? QString() : status_->name(); }
QString TranscriptionItemView::modeMark() const { return modeSymbol(item_.mode); }
QString TranscriptionItemView::elapsedText() const { return elapsed_ ? elapsed_->text() : QString(); }
double TranscriptionItemView::progressShown() const {
    // audioPanel_ stands in for progress_: buildDetails sets both and setItem clears both. The
    // cast is needed because progress_ is declared as a plain QWidget.
    return audioPanel_ ? static_cast<ProgressTrack*>(progress_)->progress() : 0.0;
}

void TranscriptionItemView::setItem(const TranscriptionHistoryItem& item) {
    // Compared before item_ is overwritten. These fields feed the details, whose texts are written
    // once when built. The error message is left out because refresh rewrites it each time, so a
    // change to it alone keeps the details. A new field shown in the details must be added here.
    const bool changed = item.text != item_.text || item.wordTimings != item_.wordTimings ||
                         item.context != item_.context || item.processingText != item_.processingText ||
                         item.status != item_.status || item.isOffline != item_.isOffline ||
                         item.isSuccessfulOffline != item_.isSuccessfulOffline || item.date != item_.date ||
                         item.duration != item_.duration || item.language != item_.language || item.uid != item_.uid;
    item_ = item;
    if (changed && details_) {
        // Deleting the container also deletes its child widgets and takes it out of the row's
        // layout. The pointers below are cleared because refresh and the accessors test or return
        // them. An expanded row is rebuilt by the refresh below; a collapsed one waits until it is
        // next opened.
        delete details_;
        details_ = nullptr;
        audioPanel_ = nullptr;
        transcriptSection_ = nullptr;
        transcript_ = nullptr;
        transcriptCopy_ = nullptr;
        context_ = processed_ = nullptr;
        progress_ = nullptr;
        elapsed_ = nullptr;
        panelPlay_ = nullptr;
    }
    // Set here because refresh does not touch the tag.
    tag_->setText(tagOf(item_.uid));
    refresh();
}

void TranscriptionItemView::setState(const State& state) {
    // Details are kept across state changes, so frequent playback updates change existing widgets
    // instead of rebuilding them.
    state_ = state;
    refresh();
}

void TranscriptionItemView::leave() {
    // The flag is the last state handed in and is not cleared here, so a second call before a new
    // setState reports the stop again.
    if (!state_.isPlaying) return;
    Log::line(QStringLiteral("🛑 TranscriptionItemView disappeared while playing. Ensuring audio stops."));
    if (onStop) onStop();
}

void TranscriptionItemView::refreshAge(const QDateTime& now) {
    // Remembered so that later refreshes show the age against the same moment, until the next call
    // moves it on.
    ageNow_ = now;
    age_->setText(age(item_.date, ageNow_));
}

// Called from refresh only while details_ is null. It writes the texts that stay fixed for this
// item and leaves the elapsed time, progress, play symbol and visibility to the rest of that
// refresh.
void TranscriptionItemView::buildDetails() {
    details_ = new QWidget(this);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(16);
    auto* rule = new QHBoxLayout();
    rule->setContentsMargins(12, 0, 12, 0);
    rule->addWidget(divider(details_));
    column->addLayout(rule);

    // The recording.
    audioPanel_ = new Panel(details_);
    audioPanel_->setObjectName(QStringLiteral("audioPanel"));
    auto* panel = new QVBoxLayout(audioPanel_);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->setSpacing(8);
    auto* captionLine = new QHBoxLayout();
    captionLine->addWidget(label(localized(QStringLiteral("RECORDING")),
                                 Typography::font(11, Typography::FontWeight::semibold), AppColors::secondaryText(),
                                 audioPanel_));
    captionLine->addStretch(1);
    captionLine->addWidget(new Symbol(QStringLiteral("waveform"), 12, AppColors::secondaryText(), audioPanel_));
    panel->addLayout(captionLine);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(12);
    panelPlay_ = new SymbolButton(QStringLiteral("play.circle.fill"), 28, AppColors::blue(), QString(), audioPanel_);
    panelPlay_->setToolTip(QString());
    // The button has no hover text, so its accessible name is what tells assistive tools what it
    // does.
    panelPlay_->setAccessibleName(localized(QStringLiteral("Play audio")));
    connect(panelPlay_, &QAbstractButton::clicked, this, [this] {
        if (onPlayPause) onPlayPause();
    });
    controls->addWidget(panelPlay_);
    progress_ = new ProgressTrack(audioPanel_);
    controls->addWidget(progress_, 1);
    auto* times = new QVBoxLayout();
    times->setSpacing(0);
    elapsed_ = label(QString(), Typography::monospaced(11), AppColors::primaryText(), audioPanel_);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Written once; a changed duration reaches it because setItem then discards the details.
    QLabel* total = label(item_.formattedDuration(), Typography::monospaced(10), AppColors::secondaryText(),
                          audioPanel_);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(elapsed_);
    times->addWidget(total);
    auto* timesBox = new QWidget(audioPanel_);
    // A fixed width keeps the progress track, which takes the remaining space, from changing
    // length as the elapsed text changes.
    timesBox->setFixedWidth(45);
    timesBox->setLayout(times);
    times->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(timesBox);
    panel->addLayout(controls);
    auto* panelInset = new QHBoxLayout();
    panelInset->setContentsMargins(12, 0, 12, 0);
    panelInset->addWidget(audioPanel_);
    column->addLayout(panelInset);

    // Language and date.
    auto* info = new QHBoxLayout();
    info->setContentsMargins(12, 0, 12, 0);
    info->setSpacing(20);
    const QFont caption = Typography::font(11);
    auto* languageBox = new QHBoxLayout();
    languageBox->setSpacing(4);
    languageBox->addWidget(new Symbol(QStringLiteral("globe"), 11, AppColors::secondaryText(), details_));
    language_ = label(item_.language, caption, AppColors::secondaryText(), details_);
    languageBox->addWidget(language_);
    info->addLayout(languageBox);
    auto* dateBox = new QHBoxLayout();
    dateBox->setSpacing(4);
    dateBox->addWidget(new Symbol(QStringLiteral("calendar"), 11, AppColors::secondaryText(), details_));
    date_ = label(formattedDate(item_.date), caption, AppColors::secondaryText(), details_);
    dateBox->addWidget(date_);
    info->addLayout(dateBox);
    info->addStretch(1);
    column->addLayout(info);

    // The word-timed transcript, unless the processed text is the text itself.
    const bool processedIsText = present(item_.processingText) && *item_.processingText == item_.text;
    // A failed entry without a result shows its error instead; the placeholder is never copied.
    if (!processedIsText && (item_.hasTranscript() || item_.status != HistoryItemStatus::failed)) {
        // A pending entry without a transcript still gets this section, with the copy button
        // hidden. When text and processed text are both "Hello", the section is skipped and
        // transcript_ stays null, so its users must test it.
        transcriptSection_ = new QWidget(details_);
        transcriptSection_->setObjectName(QStringLiteral("transcriptSection"));
        auto* section = new QVBoxLayout(transcriptSection_);
        section->setContentsMargins(16, 8, 16, 8);
        section->setSpacing(10);
        auto* head = new QHBoxLayout();
        head->addWidget(label(localized(QStringLiteral("Transcription")), Typography::Style::settingsLabel(),
                              AppColors::secondaryText(), transcriptSection_));
        head->addStretch(1);
        transcriptCopy_ = new CopyButton(pasteboard_, clock_, transcriptSection_);
        transcriptCopy_->setCopyText(item_.text);
        transcriptCopy_->setVisible(item_.hasTranscript());
        head->addWidget(transcriptCopy_);
        section->addLayout(head);
        transcript_ = new InteractiveTranscriptionView();
        transcript_->setItem(item_);
        transcript_->onSeek = [this](double seconds) {
            if (onSeek) onSeek(seconds);
        };
        section->addWidget(ExpandedSection::box(transcript_, false, transcriptSection_));
        column->addWidget(transcriptSection_);
    }
    if (present(item_.context)) {
        context_ = new ExpandedSection(localized(QStringLiteral("Context")), *item_.context, pasteboard_, clock_, details_);
        column->addWidget(context_);
    }
    if (present(item_.processingText)) {
        // If the processed text equals the transcript, this is the one section showing it and so
        // takes the "Transcription" title; otherwise it is headed as processed output.
        processed_ = new ExpandedSection(localized(processedIsText ? QStringLiteral("Transcription")
                                                                   : QStringLiteral("Processed Output")),
                                         *item_.processingText, pasteboard_, clock_, details_);
        column->addWidget(processed_);
    }
    // The cast relies on the constructor having installed a QVBoxLayout. Adding at the end puts
    // the details below the header and the failure row, also after a rebuild.
    static_cast<QVBoxLayout*>(layout())->addWidget(details_);
}

// Derives the widgets' look from item_, state_ and ageNow_ alone, so it can be called repeatedly
// and in any order with the setters.
void TranscriptionItemView::refresh() {
    chevron_->setName(state_.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    age_->setText(age(item_.date, ageNow_));
    // Pending is tested first, so an offline entry that has not succeeded yet shows the circling
    // arrows, not the red cross.
    if (item_.status == HistoryItemStatus::pending) {
        status_->setName(QStringLiteral("arrow.2.circlepath"));
        status_->setColor(AppColors::blue());
        status_->show();
    } else if (item_.status == HistoryItemStatus::failed || (item_.isOffline && !item_.isSuccessfulOffline)) {
        status_->setName(QStringLiteral("xmark.circle.fill"));
        status_->setColor(AppColors::red());
        status_->show();
    } else {
        status_->setName(QString());
        status_->hide();
    }
    duration_->setText(item_.formattedDuration());
    // Narrower than the red cross above: an unsuccessful offline entry whose status is not failed
    // gets the cross but no message or Retry.
    const bool failed = item_.status == HistoryItemStatus::failed;
    failure_->setText(failed ? item_.errorMessage.value_or(QString()) : QString());
    failure_->setVisible(!failure_->text().isEmpty());
    // Retry stays in view but disabled while a retry runs, even if canRetry has turned false, so
    // the button does not vanish under the pointer.
    retry_->setVisible(failed && (state_.canRetry || state_.isRetrying));
    retry_->setEnabled(!state_.isRetrying);
    retryError_->setText(failed ? state_.retryError : QString());
    retryError_->setVisible(!retryError_->text().isEmpty());
    // isVisibleTo asks whether a child would show if the row did. Plain isVisible is false for
    // children of a hidden parent, so once hidden the row would never come back.
    failureRow_->setVisible(failure_->isVisibleTo(failureRow_) || retry_->isVisibleTo(failureRow_) ||
                            retryError_->isVisibleTo(failureRow_));
    headerPlay_->setVisible(state_.audioAvailable);
    headerPlay_->setSymbol(state_.isPlaying ? QStringLiteral("pause.circle") : QStringLiteral("play.circle"));
    const QString help = localized(state_.isPlaying ? QStringLiteral("Pause audio") : QStringLiteral("Play audio"));
    headerPlay_->setToolTip(help);
    headerPlay_->setAccessibleName(help);

    // Built before the block below, so new details receive the current playback values in the same
    // pass. Collapsing only hides them, and reopening reuses them.
    if (state_.isExpanded && !details_) buildDetails();
    if (details_) {
        details_->setVisible(state_.isExpanded);
        // Without a recording just the player goes; the language, date and texts stay readable.
        audioPanel_->setVisible(state_.audioAvailable);
        panelPlay_->setSymbol(state_.isPlaying ? QStringLiteral("pause.circle.fill")
                                               : QStringLiteral("play.circle.fill"));
        static_cast<ProgressTrack*>(progress_)->setProgress(state_.playbackProgress);
        // The player's own position: the recorder's duration is not the file's length.
        elapsed_->setText(formatTime(state_.playbackPosition));
        // Nothing plays, nothing is lit: at 0 s a word starting there would read as being heard.
        if (transcript_)
            transcript_->setCurrentTime(state_.isPlaying ? state_.playbackPosition
                                                         : std::numeric_limits<double>::quiet_NaN());
    }
    // The outline is painted by the row itself and depends on isExpanded, so changing the child
    // widgets is not enough to redraw it.
    update();
}

void TranscriptionItemView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset centres the 1-wide outline within the edge pixels: a width of 300 runs
    // from 0.5 to 299.5, and the stroke covers 0 to 300 without being clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.fillPath(shape, AppColors::color(AppColors::Role::field, palette()));
    // Drawn after the fill so that the fill does not cover the inner half of the line. The painter
    // has no brush by default, so drawPath only strokes.
    if (state_.isExpanded) {
        QColor outline = AppColors::blue();
        outline.setAlphaF(0.3f);
        p.setPen(QPen(outline, 1));
        p.drawPath(shape);
    }
}
