/*
 * Shows one history record in a scrolling column of header, player, copy button and text sections.
 * The constructor builds the fixed widgets once; setItem then copies a record in, refills them and
 * has rebuildSections recreate the variable part below. The last playback state and the
 * recording's availability are remembered in members, and setItem applies them again through
 * setPlayback and setRecordingAvailable. Clicks go out through the two callbacks, and the play
 * button changes its symbol when the owner answers with setPlayback.
 */
#include "history/TranscriptionDetailView.h"

#include "history/HistoryViewParts.h"
#include "model/DesignTokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace HistoryViewParts;

namespace {
// An empty string counts as absent, so no titled block appears with nothing in it.
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// A titled, selectable text block on the base colour.
QWidget* textBlock(const QString& title, const QString& content, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(title, Typography::Style::settingsLabel(), AppColors::secondaryText(), block));
    QLabel* body = label(content, Typography::font(13), AppColors::primaryText(), nullptr);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The side follows the direction of the text, not of the interface. AlignAbsolute keeps Qt
    // from mirroring the right alignment when the widget itself is laid out right to left.
    body->setAlignment((content.isRightToLeft() ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft) | Qt::AlignTop);
    column->addWidget(ExpandedSection::box(body, true, block));
    return block;
}
}  // namespace

TranscriptionDetailView::TranscriptionDetailView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TranscriptionDetailView"));
    setMinimumWidth(400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which makes long texts wrap; with the horizontal bar
    // off there would be no other way to reach their ends.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Made without a parent because setWidget takes ownership of it.
    auto* content = new QWidget();
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);

    auto* head = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    title_ = label(QString(), Typography::font(20, Typography::FontWeight::bold), AppColors::primaryText(), content);
    titles->addWidget(title_);
    date_ = label(QString(), Typography::font(12), AppColors::secondaryText(), content);
    titles->addWidget(date_);
    head->addLayout(titles);
    head->addStretch(1);
    status_ = label(QString(), Typography::font(12, Typography::FontWeight::semibold), AppColors::secondaryText(),
                    content);
    head->addWidget(status_, 0, Qt::AlignTop);
    column->addLayout(head);

    player_ = new QWidget(content);
    player_->setObjectName(QStringLiteral("detailPlayer"));
    auto* controls = new QHBoxLayout(player_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    play_ = new SymbolButton(QStringLiteral("play.circle.fill"), 32, AppColors::blue(),
                             localized(QStringLiteral("Play audio")), player_);
    // The callback is looked up at click time, so the owner may set or replace it after
    // construction; while it is unset a click does nothing.
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (onPlayPause) onPlayPause();
    });
    controls->addWidget(play_);
    track_ = new ProgressTrack(player_);
    // The stretch gives the track all the width that the button and the time label leave.
    controls->addWidget(track_, 1);
    time_ = label(QString(), Typography::monospaced(11), AppColors::secondaryText(), player_);
    controls->addWidget(time_);
    column->addWidget(player_);
    recordingNote_ = label(kRecordingRemoved, Typography::font(12), AppColors::secondaryText(), content);
    recordingNote_->setObjectName(QStringLiteral("recordingNote"));
    recordingNote_->setWordWrap(true);
    // Stays hidden until setRecordingAvailable learns that the recording is gone.
    recordingNote_->hide();
    column->addWidget(recordingNote_);

    auto* actions = new QHBoxLayout();
    copy_ = symbolTextButton(QStringLiteral("doc.on.doc"), localized(QStringLiteral("Copy")), AppColors::blue(), content);
    copy_->setToolTip(localized(QStringLiteral("Copy to clipboard")));
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (onCopy) onCopy();
    });
    actions->addWidget(copy_);
    actions->addStretch(1);
    column->addLayout(actions);

    sections_ = new QWidget(content);
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(16);
    column->addWidget(sections_);
    // Takes up the spare height, so a short record stays at the top instead of being spread over
    // the window.
    column->addStretch(1);
}

// Also serves to refresh the record already shown, for example when its status changes. With the
// same id and audio path the known availability is kept; otherwise it goes back to unknown. That
// comparison has to come before item_ is overwritten.
void TranscriptionDetailView::setItem(const TranscriptionHistoryItem& item) {
    // Another record's recording is not known yet.
    if (item.id != item_.id || item.audioFilePath != item_.audioFilePath) recordingAvailable_.reset();
    item_ = item;
    title_->setText(localized(TranscriptionModes::rawValue(item_.mode)));
    date_->setText(formattedDate(item_.date));
    // Each known status replaces this colour; it remains as the fallback for a value outside the
    // cases.
    QColor statusColor = AppColors::secondaryText();
    switch (item_.status) {
    case HistoryItemStatus::completed: statusColor = AppColors::greenText(); break;
    case HistoryItemStatus::pending: statusColor = AppColors::blueText(); break;
    case HistoryItemStatus::failed: statusColor = AppColors::redText(); break;
    }
    status_->setText(localized(HistoryItemStatuses::rawValue(item_.status)));
    AppColors::setTextColor(status_, statusColor);
    // A record without an audio path has no player at all, unlike one whose file was removed.
    player_->setVisible(item_.audioFilePath.has_value());
    // The placeholder of a record still waiting, or failed before its result, is no text to copy.
    copy_->setVisible(item_.hasTranscript());
    rebuildSections();
    // Runs after item_ is set, because the time label includes the record's duration. It reuses
    // the remembered playback values, so changing the record does not by itself reset them.
    setPlayback(isPlaying_, progress_, position_);
    setRecordingAvailable(recordingAvailable_);
}

void TranscriptionDetailView::setRecordingAvailable(std::optional<bool> available) {
    recordingAvailable_ = available;
    // Three states meet here: only a known false counts as removed, while true and unknown both
    // leave the button enabled. Without an audio path there is nothing to report, so the note
    // stays hidden.
    const bool removed = item_.audioFilePath && available == false;
    play_->setEnabled(!removed);
    recordingNote_->setVisible(removed);
    if (removed) play_->setToolTip(kRecordingRemoved);
}

void TranscriptionDetailView::setPlayback(bool isPlaying, double progress, double position) {
    isPlaying_ = isPlaying;
    progress_ = progress;
    position_ = position;
    play_->setSymbol(isPlaying ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill"));
    // The removal notice takes precedence, or the next playback update would replace it with the
    // ordinary play or pause hint.
    play_->setToolTip(recordingAvailable_ == false ? kRecordingRemoved
                                                   : localized(isPlaying ? QStringLiteral("Pause audio")
                                                                         : QStringLiteral("Play audio")));
    // track_ is declared as a plain QWidget; the cast holds because the constructor assigns it a
    // ProgressTrack and nothing else does.
    static_cast<ProgressTrack*>(track_)->setProgress(progress);
    // The total comes from the record and not from the player: at 5 seconds into a 75 second
    // record the right half reads "1:15".
    time_->setText(formatTime(position) + QStringLiteral(" / ") + item_.formattedDuration());
}

void TranscriptionDetailView::rebuildSections() {
    // takeAt returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted. Sections go in through addWidget, never as nested
    // layouts, so this leaves nothing behind.
    while (QLayoutItem* old = sectionsLayout_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    auto add = [this](const QString& title, const QString& content) {
        sectionsLayout_->addWidget(textBlock(title, content, sections_));
    };
    if (item_.hasTranscript()) add(localized(QStringLiteral("Transcription")), item_.text);
    // The raw text is shown only where it differs from the final one, so the same words do not
    // appear twice. The processed output below follows the same rule.
    if (present(item_.audioTranscription) && *item_.audioTranscription != item_.text)
        add(localized(QStringLiteral("Raw Transcription")), *item_.audioTranscription);
    if (present(item_.context)) add(localized(QStringLiteral("Context")), *item_.context);
    if (present(item_.processingText) && *item_.processingText != item_.text)
        add(localized(QStringLiteral("Processed Output")), *item_.processingText);
    // An error message kept on a record whose status is not failed stays out of view.
    if (item_.status == HistoryItemStatus::failed && present(item_.errorMessage))
        add(localized(QStringLiteral("Error")), *item_.errorMessage);

    // The record's facts.
    auto* facts = new QWidget(sections_);
    auto* grid = new QGridLayout(facts);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Translates the name but shows the value as it is. The row counter is captured by reference
    // and moves on with each call, so leaving out a fact such as the retries makes no gap.
    auto fact = [&](const QString& name, const QString& value) {
        grid->addWidget(label(localized(name), Typography::font(12), AppColors::secondaryText(), facts), row, 0);
        QLabel* v = label(value, Typography::font(12), AppColors::primaryText(), facts);
        v->setWordWrap(true);
        grid->addWidget(v, row, 1);
        ++row;
    };
    fact(QStringLiteral("Language"), item_.language);
    fact(QStringLiteral("Model"), item_.model);
    fact(QStringLiteral("Duration"), item_.formattedDuration());
    if (item_.retryCount > 0) fact(QStringLiteral("Retries"), QString::number(item_.retryCount));
    // The value column gets the spare width, leaving the names at their natural size and the
    // values room to wrap.
    grid->setColumnStretch(1, 1);
    sectionsLayout_->addWidget(facts);
}
