/*
 * Shows one video as a clickable, custom-painted card. setVideo starts a new load: it draws fresh
 * placeholder bars, then gets the thumbnail bytes from the bundle or over HTTP, and
 * decodeInBackground hands the finished image back to the card's thread. Each load takes the next
 * number from load_, and an answer carrying an older number is dropped, so quick changes of video
 * cannot show the wrong picture. A failure at any stage simply leaves the placeholder, which
 * paintEvent draws as long as picture_ is null.
 */
#include "onboarding/SlideVideoCard.h"

#include "onboarding/NetworkImage.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QFile>
#include <QFutureWatcher>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Measures in logical pixels for one card size. dot and play are diameters, and playShift moves
// the triangle right of the centre.
struct Geometry {
    QSizeF card;
    qreal radius;
    QPointF badge;  // the badge's centre from the card's centre
    qreal dot;
    qreal badgeFont;
    qreal play;
    qreal playSymbol;
    qreal playShift;
    qreal grown;  // the scale while the pointer is over the card
};

Geometry cardGeometry(SlideVideoCard::Size size) {
    // The large card has a scale of 1.0, so hovering does not enlarge it; the small one grows by 5
    // percent.
    if (size == SlideVideoCard::Size::large) return {{240, 135}, 12, {-80, -50}, 6, 10, 50, 20, 2, 1.0};
    return {{180, 101}, 8, {-60, -37}, 4, 8, 35, 14, 1.5, 1.05};
}

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// A function-local static, so one probe serves all cards. An empty function means no probe.
std::function<void()>& decodeProbe() {
    static std::function<void()> probe;
    return probe;
}

// Runs on a pool thread, so it takes everything by argument and touches no card or widget.
QImage decode(const QByteArray& body, QSize frame) {
    if (decodeProbe()) decodeProbe()();
    // Twice the card is enough for a high-density screen.
    return NetworkImage::decode(body, frame * 2, SlideVideoCard::kMaxThumbnailBytes);
}
}  // namespace

SlideVideoCard::SlideVideoCard(Size size, HttpSession* session, Workspace* workspace, QWidget* parent)
    : QAbstractButton(parent), size_(size), session_(session), workspace_(workspace) {
    setObjectName(QStringLiteral("videoCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Watch Demo"));
    // Room for the hover growth.
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { openVideo(); });
    // bars_ is still empty here, so this call gets past the early return and gives the placeholder
    // its bars before a real video is set.
    setVideo(QString(), QString());
}

QSize SlideVideoCard::sizeHint() const {
    const Geometry g = cardGeometry(size_);
    // The small card is 180 by 101, grown to 189 by 106, and 2 more each way for smooth edges: 191
    // by 108.
    return (g.card * g.grown).toSize() + QSize(2, 2);
}

void SlideVideoCard::setVideo(const QString& thumbnailUrl, const QString& videoUrl) {
    // Stored before the early return, so a new video behind an unchanged thumbnail still changes
    // what a click opens.
    videoUrl_ = videoUrl;
    // Filled bars mean an earlier call got this far. The same address is then not loaded again,
    // even if its last load failed.
    if (!bars_.isEmpty() && thumbnailUrl == thumbnailUrl_) return;
    thumbnailUrl_ = thumbnailUrl;
    picture_ = QImage();
    bars_.clear();
    // The upper bound is exclusive, so the heights run from 8 to 24.
    for (int i = 0; i < 8; ++i) bars_ << int(QRandomGenerator::global()->bounded(8, 25));
    // From here on, answers of earlier loads are stale. They return without touching loading_, so
    // it is reset here.
    const quint64 load = ++load_;
    loading_ = false;
    update();
    const QSize frame = cardGeometry(size_).card.toSize();
    if (thumbnailUrl == OnboardingVideoService::kBundledThumbnailUrl) {
        // The built-in slides' still: read from the bundle, no request.
        decodeInBackground(load, [frame] {
            // A leading colon makes the address's path a Qt resource path. A file that won't open
            // gives a null image, and the placeholder stays.
            QFile file(QStringLiteral(":") + QUrl(OnboardingVideoService::kBundledThumbnailUrl).path());
            return file.open(QIODevice::ReadOnly) ? decode(file.readAll(), frame) : QImage();
        });
        return;
    }
    const QUrl url(thumbnailUrl, QUrl::StrictMode);
    if (!url.isValid() || !ServiceEndpoints::isWebPage(url)) return;
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kTimeoutMs;
    request.headers << qMakePair(QByteArray("Accept"), QByteArray("image/*"));
    // The limit goes along with the request, and the answer's size is checked against it once more
    // below.
    request.maxResponseBytes = kMaxThumbnailBytes;
    HttpSession& session = session_ ? *session_ : HttpSession::systemShared();
    QPointer<SlideVideoCard> self(this);
    loading_ = true;
    session.send(request, this, [self, load, frame](const HttpResponse& response) {
        // self has to be tested first, since load_ belongs to the card.
        if (!self || load != self->load_) return;
        if (!response.isHttp() || response.status != 200 || response.body.isEmpty() ||
            response.body.size() > kMaxThumbnailBytes) {
            self->loading_ = false;
            return;
        }
        // The body is captured by value because the response is only borrowed for this callback,
        // while the decode runs later. loading_ stays true across both stages.
        self->decodeInBackground(load, [body = response.body, frame] { return decode(body, frame); });
    });
}

void SlideVideoCard::decodeInBackground(quint64 load, std::function<QImage()> work) {
    loading_ = true;
    // A watcher the card owns: a card gone before the decode ends hears nothing
    // (a continuation bound to it would assert on its absence).
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, load] {
        // Comes before the stale check so that outdated watchers are freed too. Deletion waits for
        // the event loop, so result() below is still valid.
        watcher->deleteLater();
        if (load != load_) return;
        loading_ = false;
        const QImage image = watcher->result();
        if (image.isNull()) return;
        picture_ = image;
        update();
        emit pictureChanged();
    });
    // Set only after connecting, so that even a very quick decode cannot finish unheard.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void SlideVideoCard::setDecodeProbe(std::function<void()> probe) { decodeProbe() = std::move(probe); }

bool SlideVideoCard::openVideo() {
    const QUrl url(videoUrl_, QUrl::StrictMode);
    if (!url.isValid() || !ServiceEndpoints::isWebPage(url)) return false;
    Workspace* workspace = workspace_ ? workspace_ : Platform::shared().workspace;
    // A missing workspace also gives false.
    return workspace && workspace->openURL(url);
}

void SlideVideoCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SlideVideoCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SlideVideoCard::drawPlaceholder(QPainter& p, const QRectF& frame) const {
    // Has to agree with the radius in cardGeometry: 240 wide gives 12, 180 gives 8.
    const qreal radius = frame.width() > 200 ? 12 : 8;
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.1f, 0.1f, 0.15f));
    gradient.setColorAt(1, QColor::fromRgbF(0.15f, 0.15f, 0.2f));
    p.fillPath(shape, gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(Qt::white, 0.3));
    p.drawEllipse(QRectF(frame.left() + 12, frame.top() + 8, 8, 8));
    p.setBrush(alpha(Qt::white, 0.2));
    p.drawRoundedRect(QRectF(frame.right() - 12 - 30, frame.top() + 10, 30, 4), 2, 2);
    // Eight bars of 3 and seven gaps of 2 make 38, so the row starts 19 left of the centre and
    // advances by 5.
    const qreal total = 8 * 3 + 7 * 2;
    qreal x = frame.center().x() - total / 2;
    p.setBrush(alpha(QColor(0, 122, 255), 0.6));
    for (int height : bars_) {
        p.drawRoundedRect(QRectF(x, frame.bottom() - 16 - height, 3, height), 1, 1);
        x += 5;
    }
}

void SlideVideoCard::paintEvent(QPaintEvent*) {
    const Geometry g = cardGeometry(size_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // With the origin in the middle, hover scaling grows the card evenly, and all the coordinates
    // below count from the centre.
    p.translate(centre);
    if (hovered_) p.scale(g.grown, g.grown);
    const QRectF frame(-g.card.width() / 2, -g.card.height() / 2, g.card.width(), g.card.height());
    if (!picture_.isNull()) {
        QPainterPath shape;
        shape.addRoundedRect(frame, g.radius, g.radius);
        // Fills the card and crops the overflow: a 400 by 300 picture on the large card becomes
        // 240 by 180, losing 22.5 at the top and at the bottom.
        const QSizeF fill = QSizeF(picture_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // The restore drops the clip again, so it doesn't affect the badge and play button.
        p.save();
        p.setClipPath(shape);
        p.drawImage(QRectF(-fill.width() / 2, -fill.height() / 2, fill.width(), fill.height()), picture_);
        p.restore();
    } else {
        drawPlaceholder(p, frame);
    }

    // "REC": a red dot and the word.
    QFont font = p.font();
    font.setPixelSize(int(g.badgeFont));
    font.setBold(true);
    p.setFont(font);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("REC"));
    // Dot, a gap of 4 and the word are measured together so that the whole badge is centred on its
    // point.
    const qreal badgeWidth = g.dot + 4 + textWidth;
    const QPointF badge = g.badge;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 59, 48));
    p.drawEllipse(QRectF(badge.x() - badgeWidth / 2, badge.y() - g.dot / 2, g.dot, g.dot));
    p.setPen(QColor(255, 59, 48));
    p.drawText(QRectF(badge.x() - badgeWidth / 2 + g.dot + 4, badge.y() - g.badgeFont, textWidth + 2, 2 * g.badgeFont),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("REC"));

    // The play button with its shadow.
    p.setPen(Qt::NoPen);
    const qreal r = g.play / 2;
    // Widest ring first. Integer division gives alphas 8, 12 and 25, and the overlap makes the
    // shadow darkest next to the button.
    for (int ring = 3; ring >= 1; --ring) {
        p.setBrush(QColor(0, 0, 0, 25 / ring));
        p.drawEllipse(QPointF(0, size_ == Size::large ? 2 : 1), r + ring, r + ring);
    }
    p.setBrush(alpha(QColor(142, 142, 147), 0.8));
    p.drawEllipse(QPointF(0, 0), r, r);
    const qreal s = g.playSymbol;
    QPainterPath play;
    // For the large card, s is 20 and the shift 2: the left edge lies at x -5 from y -9 to 9, the
    // tip at x 12.
    play.moveTo(g.playShift - s * 0.35, -s * 0.45);
    play.lineTo(g.playShift + s * 0.5, 0);
    play.lineTo(g.playShift - s * 0.35, s * 0.45);
    play.closeSubpath();
    p.setBrush(Qt::white);
    // The round-joined outline softens the corners and adds 1 on each side.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(play);
}
