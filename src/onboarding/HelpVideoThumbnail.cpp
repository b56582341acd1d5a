/*
 * Gives the help modals their sizing rule, their shared services and a clickable video thumbnail.
 * The thumbnail's constructor picks its first state from the address and the picture cache, and
 * starts a fetch only for a web address that is not cached. The reply is checked on arrival,
 * decoded on a worker thread, then stored in the cache and shown by a handler back on the
 * thumbnail's own thread. Each change of state passes through setState, which repaints and then
 * tells listeners.
 */
#include "onboarding/HelpVideoThumbnail.h"

#include "model/DesignTokens.h"
#include "notify/ModalStateManager.h"
#include "onboarding/NetworkImage.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QBoxLayout>
#include <QCache>
#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

OnboardingVideoService& HelpVideoDependencies::videoService() const {
    return videos ? *videos : OnboardingVideoService::shared();
}
ModalStateManager& HelpVideoDependencies::modalManager() const {
    return modals ? *modals : ModalStateManager::shared();
}
// A pointer where the others give references, because the platform may have no workspace;
// openVideoAndDismiss tests for that.
Workspace* HelpVideoDependencies::desktop() const { return workspace ? workspace : Platform::shared().workspace; }
HttpSession& HelpVideoDependencies::httpSession() const { return session ? *session : HttpSession::systemShared(); }

void fitHelpModal(QWidget* modal, QBoxLayout* frame, QSize size, int horizontalPadding, int verticalPadding,
                  int minimumPadding) {
    frame->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    // Counts the margins in force at the time of the call, so it has to be asked again after they
    // are cut. Wrapped text needs its height worked out for the modal's width.
    auto needed = [&] {
        return frame->hasHeightForWidth() ? frame->heightForWidth(size.width()) : frame->sizeHint().height();
    };
    int height = needed();
    if (height > size.height()) {
        // Half the overflow comes off each side, rounded up. With a height of 300, padding 20 and
        // minimum 8, content needing 315 cuts 8 a side and fits at 299. Content needing 350 can
        // cut only 12 a side, still needs 326, and the modal grows to that. The inner max keeps a
        // padding already below the minimum from being enlarged.
        const int cut = std::min((height - size.height() + 1) / 2, std::max(0, verticalPadding - minimumPadding));
        frame->setContentsMargins(horizontalPadding, verticalPadding - cut, horizontalPadding, verticalPadding - cut);
        height = needed();
    }
    modal->setFixedSize(size.width(), std::max(size.height(), height));
}

namespace {
// Pictures are decoded to at most twice the frame, enough for a high-density screen.
constexpr int kDecodeScale = 2;
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

QCache<QString, QImage>& cache() {
    // A picture of 720 by 406 at 4 bytes a pixel costs 1141, so seven of that size fit before the
    // least recently used one is dropped.
    static QCache<QString, QImage> pictures(8 * 1024);  // cost in KiB
    return pictures;
}

// Runs on a worker thread, so it uses only its argument and constants, never the widget or the
// cache.
QImage decode(const QByteArray& body) {
    const QSize frame(HelpVideoThumbnail::kWidth * kDecodeScale, HelpVideoThumbnail::kHeight * kDecodeScale);
    return NetworkImage::decode(body, frame, kMaxBodyBytes);
}

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
}  // namespace

HelpVideoThumbnail::HelpVideoThumbnail(const QString& thumbnailUrl, int cornerRadius, Unparsable unparsable,
                                       HttpSession& session, QWidget* parent)
    : QAbstractButton(parent), cornerRadius_(std::max(0, cornerRadius)) {
    setObjectName(QStringLiteral("helpVideoThumbnail"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Video Thumbnail"));
    placeholderText_ = new QLabel(QStringLiteral("Video Thumbnail"), this);
    placeholderText_->setObjectName(QStringLiteral("thumbnailPlaceholderText"));
    placeholderText_->setTextFormat(Qt::PlainText);
    placeholderText_->setAlignment(Qt::AlignCenter);
    // The label covers the whole button and would otherwise take its clicks.
    placeholderText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = placeholderText_->palette();
    palette.setColor(QPalette::WindowText, AppColors::secondaryText());
    placeholderText_->setPalette(palette);
    placeholderText_->setGeometry(0, 0, kWidth, kHeight);

    const std::optional<QUrl> parsed = parsedAddress(thumbnailUrl);
    // An address that does not parse follows the caller's choice; one that parses but is not a web
    // address always gives the placeholder.
    if (!parsed) {
        setState(unparsable == Unparsable::badgeOnly ? State::badgeOnly : State::failed);
    } else if (const auto web = webAddress(thumbnailUrl, QStringLiteral("thumbnail"))) {
        if (const QImage* hit = cache().object(web->toString())) {
            // Copied, because the cache owns its entry and may delete it at a later insert.
            picture_ = *hit;
            setState(State::picture);
        } else {
            setState(State::loading);
            fetch(*web, session);
        }
    } else {
        setState(State::failed);
    }
    // Comes last because the size depends on the state. It stays right afterwards: badgeOnly
    // starts no fetch, and the other states share one size.
    setFixedSize(sizeHint());
}

void HelpVideoThumbnail::openVideoAndDismiss(const QString& videoUrl, const HelpVideoDependencies& deps) {
    if (const auto url = webAddress(videoUrl, QStringLiteral("video")))
        if (Workspace* desktop = deps.desktop()) desktop->openURL(*url);
    deps.modalManager().dismissCurrentModal();
}

void HelpVideoThumbnail::clearCache() { cache().clear(); }

void HelpVideoThumbnail::setShadow(const VideoShadow& shadow) {
    // Bounded: a reply asking for a huge blur would make every repaint crawl.
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(colorFromHex(shadow.color));
    effect->setBlurRadius(std::clamp(shadow.radius, 0, 64));
    effect->setOffset(std::clamp(shadow.x, -64, 64), std::clamp(shadow.y, -64, 64));
    // The widget takes ownership of the effect and deletes the one set before.
    setGraphicsEffect(effect);
}

QSize HelpVideoThumbnail::sizeHint() const {
    return state_ == State::badgeOnly ? QSize(kBadge, kBadge) : QSize(kWidth, kHeight);
}

// Callers store picture_ before they switch to State::picture, so a listener to stateChanged finds
// the picture in place.
void HelpVideoThumbnail::setState(State state) {
    state_ = state;
    placeholderText_->setVisible(state == State::loading || state == State::failed);
    update();
    emit stateChanged();
}

void HelpVideoThumbnail::fetch(const QUrl& url, HttpSession& session) {
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers << qMakePair(QByteArray("Accept"), QByteArray("image/*"));
    // A picture, not JSON: larger than a JSON reply may be, cut off past this.
    request.maxResponseBytes = kMaxBodyBytes;
    // The key is made now, since url is a reference that may be gone when the reply comes. It must
    // be the same string the constructor looks up.
    session.send(request, this, [this, key = url.toString()](const HttpResponse& response) {
        if (!response.isHttp() || response.status != 200 || response.body.isEmpty() ||
            response.body.size() > kMaxBodyBytes) {
            setState(State::failed);
            return;
        }
        // Owned by the thumbnail: one closed before the decode ends hears nothing.
        auto* watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture, so that even a decode that ends at once is heard.
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            const QImage image = watcher->result();
            if (image.isNull()) {
                setState(State::failed);
                return;
            }
            // The cache owns this copy and deletes it at once if it costs more than the whole
            // limit, so picture_ is taken from image instead. A picture under 1 KiB would cost 0,
            // hence the minimum of 1.
            cache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
            picture_ = image;
            setState(State::picture);
        });
        // The body is captured by value because the response may not outlive this handler.
        watcher->setFuture(QtConcurrent::run([body = response.body] { return decode(body); }));
    });
}

void HelpVideoThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (state_ != State::badgeOnly) {
        const QRectF frame(0, 0, kWidth, kHeight);
        const qreal radius = std::min<qreal>(cornerRadius_, kHeight / 2.0);
        QPainterPath shape;
        shape.addRoundedRect(frame, radius, radius);
        if (state_ == State::picture && !picture_.isNull()) {
            // Aspect fill: cover the frame, crop what overflows.
            const QSizeF size = QSizeF(picture_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            // A 480 by 360 picture scales to 360 by 270, so the target starts at -33.5 and the
            // clip removes 33.5 at the top and at the bottom.
            const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
                                size.width(), size.height());
            p.save();
            p.setClipPath(shape);
            p.drawImage(target, picture_);
            p.restore();
        } else {
            p.fillPath(shape, withAlpha(QColor(142, 142, 147), 0.3));
        }
    }
    // The play badge, centred; the triangle sits 2 to the right of the circle's centre.
    const QPointF centre = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(QColor(255, 59, 48), 0.9));
    p.drawEllipse(centre, kBadge / 2.0, kBadge / 2.0);
    const QRectF glyph(centre.x() - 14 + 2, centre.y() - 14, 28, 28);
    QPainterPath play;
    // With the badge alone the centre is 32: the box starts at 20, the triangle's left edge is at
    // about 26.2 and its tip at 44.6. Its centre of mass is then about 32.3, so it looks centred
    // in the circle.
    play.moveTo(glyph.left() + glyph.width() * 0.22, glyph.top() + glyph.height() * 0.12);
    play.lineTo(glyph.left() + glyph.width() * 0.88, glyph.top() + glyph.height() * 0.5);
    play.lineTo(glyph.left() + glyph.width() * 0.22, glyph.top() + glyph.height() * 0.88);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));  // bold: rounded corners
    p.drawPath(play);
}
