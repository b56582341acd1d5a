/*
 * Shows the Dictionary help as one page that is thrown away and built anew when the data behind it
 * changes. The video service's changed signal leads to refresh, which compares a snapshot of that
 * data with the last one and calls build only on a difference. formFor picks the video or the text
 * layout, and build relies on that choice when it reads the optional video and its settings. The
 * buttons and the thumbnail act through the dependencies passed in.
 */
#include "dictionary/DictionaryHelpModal.h"

#include "app/LocalizationService.h"
#include "dictionary/DictionaryWidgets.h"
#include "notify/ModalStateManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace DictionaryWidgets;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// Spaces and tabs only: a line break the service put at an end stays.
QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    // Text made only of blanks gives an empty string: for two spaces the first loop stops with
    // begin and end both at 2.
    return text.mid(begin, end - begin);
}

QLabel* wrapped(const QString& t, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    QLabel* l = text(t, size, weight, color, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}
}  // namespace

DictionaryHelpModal::DictionaryHelpModal(HelpVideoDependencies deps, QWidget* parent)
    : QWidget(parent), deps_(deps) {
    setObjectName(QStringLiteral("DictionaryHelpModal"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    connect(&deps_.videoService(), &OnboardingVideoService::changed, this, &DictionaryHelpModal::refresh);
    // shown_ is still empty here, so this first call builds the page whatever the service holds.
    refresh();
}

// The video form needs the loaded response, its dictionary entry and the display settings
// together. Once this returns video, build dereferences the entry and the settings without a
// further check, so a condition dropped here has to be handled there.
DictionaryHelpModal::Form DictionaryHelpModal::formFor(const OnboardingVideoService& videos) {
    const auto& data = videos.videosData();
    return data && data->onboardingVideos.dictionarySupport && videos.getVideoConfig() ? Form::video : Form::text;
}

QString DictionaryHelpModal::headerTitleFor(const std::optional<OnboardingVideosResponse>& data) {
    if (!data || !data->onboardingVideos.dictionarySupport) return tr_("Help");
    QString title = data->onboardingVideos.dictionarySupport->title;
    // Only this exact spelling is cut, and the blanks it leaves are trimmed next: "Dictionary
    // Support" becomes " Support", then "Support". A title that is just "Dictionary" ends up empty
    // and does not fall back to Help.
    title.remove(QStringLiteral("Dictionary"), Qt::CaseSensitive);
    return trimmedOfSpacesAndTabs(title);
}

QString DictionaryHelpModal::descriptionFor(const DictionaryVideo& video) {
    // An absent text and an empty one both lead to the built-in wording.
    if (video.content && !video.content->isEmpty()) return *video.content;
    return tr_("Create, Search and Replacement, Rule for Words. Use pipe (|) to separate multiple search terms.");
}

void DictionaryHelpModal::refresh() {
    const OnboardingVideoService& videos = deps_.videoService();
    Shown now;
    now.loaded = videos.videosData().has_value();
    if (now.loaded) now.video = videos.videosData()->onboardingVideos.dictionarySupport;
    now.config = videos.getVideoConfig();
    if (shown_ && *shown_ == now) return;
    shown_ = now;
    build();
}

void DictionaryHelpModal::build() {
    if (page_) {
        // We may be inside one of its buttons' clicks: detach now, delete later.
        page_->hide();
        page_->setParent(nullptr);
        page_->deleteLater();
    }
    // The text form makes no thumbnail, so a pointer kept from an earlier video page would dangle
    // once that page is deleted. The title and button pointers need no reset, as they are assigned
    // again below in both forms.
    thumbnail_ = nullptr;
    const OnboardingVideoService& videos = deps_.videoService();
    form_ = formFor(videos);
    page_ = new QWidget(this);
    root_->addWidget(page_);

    // The stack, centred in the frame; the stretches take no spacing of their own.
    auto* frame = new QVBoxLayout(page_);
    frame->setContentsMargins(32, 28, 32, 28);
    frame->setSpacing(0);
    frame->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(24);
    frame->addLayout(column);
    frame->addStretch(1);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 8);
    title_ = text(headerTitleFor(videos.videosData()), 17, QFont::Bold, primaryText(), page_);
    title_->setObjectName(QStringLiteral("helpTitle"));
    setWindowTitle(title_->text());  // the sheet that shows it takes it
    header->addWidget(title_);
    header->addStretch(1);
    auto* close = new WindowParts::CloseButton(page_);
    close->setToolTip(tr_("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close_ = close;
    // The click handlers capture the manager's address, so dismissing reads no member of this
    // widget; passing this as context ends the connections when the modal goes.
    ModalStateManager* modals = &deps_.modalManager();
    connect(close, &QAbstractButton::clicked, this, [modals] { modals->dismissCurrentModal(); });
    header->addWidget(close);
    column->addLayout(header);

    // Content.
    auto* content = new QVBoxLayout;
    content->setSpacing(20);
    if (form_ == Form::video) {
        const DictionaryVideo video = *videos.videosData()->onboardingVideos.dictionarySupport;
        const int radius = videos.getVideoConfig()->cornerRadius;
        QLabel* videoTitle = wrapped(video.videoTitle, 16, QFont::Medium, primaryText(), page_);
        videoTitle->setObjectName(QStringLiteral("videoTitle"));
        content->addWidget(videoTitle);

        thumbnail_ = new HelpVideoThumbnail(video.videoThumbnailUrl, radius,
                                            HelpVideoThumbnail::Unparsable::badgeOnly, deps_.httpSession(), page_);
        // The click handler keeps its own copy of the dependencies and the URL, so it reads
        // neither the modal's members nor the service's current video when it runs.
        const HelpVideoDependencies deps = deps_;
        connect(thumbnail_, &QAbstractButton::clicked, this,
                [deps, url = video.videoUrl] { HelpVideoThumbnail::openVideoAndDismiss(url, deps); });
        content->addWidget(thumbnail_, 0, Qt::AlignHCenter);

        auto* explanation = new QVBoxLayout;
        explanation->setSpacing(16);
        QLabel* description = wrapped(descriptionFor(video), 15, QFont::Normal, primaryText(), page_);
        description->setObjectName(QStringLiteral("helpDescription"));
        explanation->addWidget(description);

        auto* example = new QVBoxLayout;
        example->setSpacing(12);
        example->addWidget(text(tr_("Example:"), 14, QFont::Medium, primaryText(), page_), 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // The two misspellings sit in a row of their own, 6 px apart, so they read as one group
        // against the 12 px around the arrow.
        auto* terms = new QHBoxLayout;
        terms->setSpacing(6);
        terms->addWidget(chip(QStringLiteral("Helo"), red(), 13, QFont::Medium, 10, 6, 6, page_));
        terms->addWidget(text(QStringLiteral("|"), 14, QFont::Normal, secondaryText(), page_));
        terms->addWidget(chip(QStringLiteral("Helloo"), red(), 13, QFont::Medium, 10, 6, 6, page_));
        row->addStretch(1);
        row->addLayout(terms);
        row->addWidget(symbolLabel(QStringLiteral("arrow.right"), 14, secondaryText(), page_));
        row->addWidget(chip(QStringLiteral("Hello"), green(), 13, QFont::Medium, 10, 6, 6, page_));
        row->addStretch(1);
        example->addLayout(row);
        explanation->addLayout(example);
        content->addLayout(explanation);
    } else {
        QLabel* heading = text(tr_("Dictionary Help"), 13, QFont::DemiBold, primaryText(), page_);
        heading->setObjectName(QStringLiteral("helpHeading"));
        content->addWidget(heading, 0, Qt::AlignHCenter);
        QLabel* description = wrapped(
            tr_("Create search and replacement rules for words. Use pipe (|) to separate multiple search terms."), 15,
            QFont::Normal, primaryText(), page_);
        description->setObjectName(QStringLiteral("helpDescription"));
        content->addWidget(description);
    }
    column->addLayout(content);

    // Footer.
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(0, 20, 0, 0);
    QPushButton* gotIt = primaryButton(tr_("Got It!"), page_);
    gotIt->setObjectName(QStringLiteral("gotItButton"));
    gotIt_ = gotIt;
    connect(gotIt, &QPushButton::clicked, this, [modals] { modals->dismissCurrentModal(); });
    footer->addWidget(gotIt, 0, Qt::AlignHCenter);
    column->addLayout(footer);

    // The 32 and 28 repeat the frame's margins set above; keep the two in step.
    fitHelpModal(this, frame, QSize(kWidth, kHeight), 32, 28);
    // A page built while the modal is already on screen starts hidden; showing it here makes it
    // appear at once.
    page_->show();
}
