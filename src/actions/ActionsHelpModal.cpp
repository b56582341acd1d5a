/*
 * Builds the help page from scratch when its inputs change and leaves it alone when they don't.
 * The constructor, setActionsVideo and the video service's changed signal all lead to refresh,
 * which compares the entry and the video settings with those last built and calls build only on a
 * difference. build drops the old page widget, chooses between the video and the built-in body,
 * and refills the pointers that the accessors hand out. The close and footer buttons ask the modal
 * manager to dismiss the current modal rather than closing this widget themselves.
 */
#include "actions/ActionsHelpModal.h"

#include "actions/ActionButtons.h"
#include "actions/ActionPainting.h"
#include "dictionary/DictionaryWidgets.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/ModalStateManager.h"
#include "platform/Log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLabel* label(const QString& t, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    return DictionaryWidgets::text(t, size, weight, color, parent);
}

QLabel* wrapped(const QString& t, QWidget* parent) {
    QLabel* l = label(t, 15, QFont::Normal, AppColors::primaryText(), parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

// The compass of the browser category.
QPixmap compass(int size, const QColor& color) {
    // Twice the pixels with a device pixel ratio of 2: size 13 gives a 26 x 26 pixmap, while the
    // painter below still works in a 13 x 13 space. This keeps the lines sharp on high-density
    // screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    // The line scales with the icon but never gets thinner than 1.2: at size 13, 13 / 11 is about
    // 1.18, so the floor applies. The circle is then inset by half the pen so that its stroke
    // isn't cut off at the edge.
    const qreal pen = std::max<qreal>(1.2, size / 11.0);
    p.setPen(QPen(color, pen));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
    const QPointF c = r.center();
    // The needle is a thin rhombus on the 45-degree diagonal, 0.7071 being the sine and cosine of
    // 45 degrees. At size 13 its tips lie 4.16 from the centre, towards the upper right and lower
    // left, and its waist corners 1.3 away on the other diagonal.
    const qreal reach = size * 0.32;
    const qreal waist = size * 0.1;
    QPainterPath needle;
    needle.moveTo(c.x() + reach * 0.7071, c.y() - reach * 0.7071);
    needle.lineTo(c.x() + waist * 0.7071, c.y() + waist * 0.7071);
    needle.lineTo(c.x() - reach * 0.7071, c.y() + reach * 0.7071);
    needle.lineTo(c.x() - waist * 0.7071, c.y() - waist * 0.7071);
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(needle);
    return pixmap;
}

QWidget* categoryRow(const QPixmap& icon, const QString& t, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(icon);
    symbol->setAlignment(Qt::AlignCenter);
    // A fixed column for the icon, wider than the 13-point symbols passed in, so that the texts of
    // stacked rows start at the same x whatever each icon's width.
    symbol->setFixedWidth(20);
    line->addWidget(symbol);
    QLabel* text = label(t, 13, QFont::Normal, AppColors::primaryText(), row);
    line->addWidget(text);
    line->addStretch(1);
    return row;
}
}  // namespace

ActionsHelpModal::ActionsHelpModal(std::optional<ActionsVideo> actionsVideo, HelpVideoDependencies deps,
                                   QWidget* parent)
    : QWidget(parent), actionsVideo_(std::move(actionsVideo)), deps_(deps) {
    setObjectName(QStringLiteral("ActionsHelpModal"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    // The settings may arrive or change while the help is open; refresh then swaps the built-in
    // body for the video, or back.
    connect(&deps_.videoService(), &OnboardingVideoService::changed, this, &ActionsHelpModal::refresh);
    refresh();
}

void ActionsHelpModal::setActionsVideo(std::optional<ActionsVideo> actionsVideo) {
    actionsVideo_ = std::move(actionsVideo);
    refresh();
}

// The video body needs both the entry and the settings that give its corner radius and shadow;
// with either missing, the built-in body is used.
ActionsHelpModal::Variant ActionsHelpModal::variantFor(const std::optional<ActionsVideo>& video,
                                                       const std::optional<VideoConfig>& config) {
    return video && config ? Variant::video : Variant::builtIn;
}

// Depends on the entry alone, unlike variantFor. With an entry but no settings yet, the title and
// footer already come from the entry while the body is the built-in one.
QString ActionsHelpModal::headerTitleFor(const std::optional<ActionsVideo>& video) {
    return video ? video->title : QStringLiteral("Voice Actions Help");
}

std::optional<QString> ActionsHelpModal::footerTitleFor(const std::optional<ActionsVideo>& video) {
    if (!video) return QStringLiteral("Got It!");
    return video->buttonTitle;
}

// The settings are read only when there is an entry, so a settings change alone never rebuilds the
// built-in page. shown_ starts empty, which makes the first call build; later calls with equal
// inputs return early and keep the widgets and their focus.
void ActionsHelpModal::refresh() {
    Shown now{actionsVideo_, actionsVideo_ ? deps_.videoService().getVideoConfig() : std::nullopt};
    if (shown_ && *shown_ == now) return;
    shown_ = now;
    build();
}

void ActionsHelpModal::build() {
    using namespace ActionPainting;
    if (page_) {
        // We may be inside one of its buttons' clicks: detach now, delete later.
        page_->hide();
        page_->setParent(nullptr);
        page_->deleteLater();
    }
    // Not every page has a thumbnail or a footer button, so both pointers are cleared here or they
    // would still point into the discarded page. title_ and close_ are assigned on each build.
    thumbnail_ = nullptr;
    footer_ = nullptr;
    const std::optional<VideoConfig> config = actionsVideo_ ? deps_.videoService().getVideoConfig() : std::nullopt;
    variant_ = variantFor(actionsVideo_, config);
    page_ = new QWidget(this);
    root_->addWidget(page_);
    ModalStateManager* modals = &deps_.modalManager();

    // The stack, centred in the frame; the stretches take no spacing of their own.
    auto* frame = new QVBoxLayout(page_);
    frame->setContentsMargins(32, 16, 32, 16);
    frame->setSpacing(0);
    frame->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(20);
    frame->addLayout(column);
    frame->addStretch(1);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 4);
    title_ = label(headerTitleFor(actionsVideo_), 17, QFont::Bold, AppColors::primaryText(), page_);
    title_->setObjectName(QStringLiteral("helpTitle"));
    setWindowTitle(title_->text());  // the sheet that shows it takes it
    header->addWidget(title_);
    header->addStretch(1);
    auto* close = new WindowParts::CloseButton(page_);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("Close"));
    close_ = close;
    connect(close, &QAbstractButton::clicked, this, [modals] {
        Log::line(QStringLiteral("ℹ️ ActionsHelpModal: Close button clicked"));
        modals->dismissCurrentModal();
    });
    header->addWidget(close);
    column->addLayout(header);

    // Content.
    auto* content = new QVBoxLayout;
    content->setSpacing(16);
    if (variant_ == Variant::video) {
        // Variant::video is chosen only when both optionals hold a value, so actionsVideo_ and
        // config are dereferenced in this branch without another test.
        const ActionsVideo& video = *actionsVideo_;
        QLabel* videoTitle = label(video.videoTitle, 16, QFont::Medium, AppColors::primaryText(), page_);
        videoTitle->setObjectName(QStringLiteral("videoTitle"));
        videoTitle->setWordWrap(true);
        videoTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        content->addWidget(videoTitle);

        thumbnail_ = new HelpVideoThumbnail(video.videoThumbnailUrl, config->cornerRadius,
                                            HelpVideoThumbnail::Unparsable::placeholder, deps_.httpSession(), page_);
        thumbnail_->setToolTip(QStringLiteral("Watch video"));
        thumbnail_->setShadow(config->shadow);
        // The click handler keeps its own copies of the dependencies and the URL, so it doesn't
        // read members that setActionsVideo may replace.
        const HelpVideoDependencies deps = deps_;
        connect(thumbnail_, &QAbstractButton::clicked, this,
                [deps, url = video.videoUrl] { HelpVideoThumbnail::openVideoAndDismiss(url, deps); });
        content->addWidget(thumbnail_, 0, Qt::AlignHCenter);

        if (video.content) {
            QLabel* text = wrapped(*video.content, page_);
            text->setObjectName(QStringLiteral("helpDescription"));
            content->addWidget(text);
        }
    } else {
        QLabel* text = wrapped(
            QStringLiteral("Voice Actions allow you to execute system commands using voice commands in intent mode."),
            page_);
        text->setObjectName(QStringLiteral("helpDescription"));
        content->addWidget(text);

        auto* example = new QVBoxLayout;
        example->setSpacing(12);
        example->addWidget(label(QStringLiteral("Example:"), 14, QFont::Medium, AppColors::primaryText(), page_), 0,
                           Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        row->addWidget(DictionaryWidgets::chip(QStringLiteral("\"Take a screenshot\""), systemBlue(), 13, QFont::Medium,
                                               10, 6, 6, page_));
        row->addWidget(DictionaryWidgets::symbolLabel(QStringLiteral("arrow.right"), 14, AppColors::secondaryText(),
                                                      page_));
        row->addWidget(DictionaryWidgets::chip(QStringLiteral("system.take_screenshot"), systemGreen(), 13,
                                               QFont::Medium, 10, 6, 6, page_));
        row->addStretch(1);
        example->addLayout(row);
        content->addLayout(example);

        auto* categories = new WindowParts::Card(QColor(0, 122, 255, 13), WindowParts::kCardRadius, page_);
        categories->setObjectName(QStringLiteral("helpCategories"));
        auto* block = new QVBoxLayout(categories);
        block->setContentsMargins(12, 8, 12, 8);
        block->setSpacing(8);
        block->addWidget(label(QStringLiteral("Available Categories:"), 14, QFont::Medium, AppColors::primaryText(),
                               categories));
        auto* rows = new QVBoxLayout;
        rows->setSpacing(4);
        rows->addWidget(categoryRow(compass(13, systemBlue()), QStringLiteral("Browser - Web-related actions"),
                                    categories));
        rows->addWidget(categoryRow(symbolPixmap(QStringLiteral("gear"), 13, systemBlue()),
                                    QStringLiteral("System - OS-level commands"), categories));
        block->addLayout(rows);
        content->addWidget(categories, 0, Qt::AlignHCenter);
    }
    column->addLayout(content);

    // Footer.
    if (const std::optional<QString> footerTitle = footerTitleFor(actionsVideo_)) {
        // The built-in help gets its \"Got It!\" button here; a video entry gets one only if it
        // names a button title, and otherwise the close button remains.
        auto* footer = new QVBoxLayout;
        footer->setContentsMargins(0, 16, 0, 0);
        QPushButton* button = DictionaryWidgets::primaryButton(*footerTitle, page_);
        button->setObjectName(QStringLiteral("footerButton"));
        footer_ = button;
        connect(button, &QPushButton::clicked, this, [modals] { modals->dismissCurrentModal(); });
        footer->addWidget(button, 0, Qt::AlignHCenter);
        column->addLayout(footer);
    }

    // Runs once the column is complete. The 32 and 16 repeat the frame's margins set above, so
    // change them together.
    fitHelpModal(this, frame, QSize(kWidth, kHeight), 32, 16);
    // A child added to a parent that is already visible stays hidden until shown, which is the
    // case on rebuilds.
    page_->show();
}
