/*
 * Shows, hides and restores the highlight windows and moves the pointer, with or without a
 * highlight. Showing a new set first hides the old one, then records the frontmost application as
 * owner, so that a change of active window can hide the set and bring it back. Windows pass from
 * windows_ to leaving_ when a full hide catches them fading, and one frame timer drives them all
 * and stops when nothing is left to animate. A generation number, raised by each new search and
 * each full hide, lets late search results be recognised and dropped.
 */
#include "screen/ScreenIntelligenceService.h"

#include "platform/Defaults.h"
#include "platform/DesktopWatch.h"
#include "platform/InputSynthesizer.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"
#include "screen/HighlightWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <cmath>

namespace {
QString point(const QPointF& p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); }
QString nameOf(const std::optional<RunningApplication>& app) {
    return app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("Unknown");
}
}  // namespace

ScreenIntelligenceService::ScreenIntelligenceService(QObject* parent)
    : ScreenIntelligenceService(Dependencies{}, parent) {}

ScreenIntelligenceService::ScreenIntelligenceService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

// The callbacks and timers go first, while the clock and the watch are still reachable. The
// windows are created without a parent, so they have to be deleted here.
ScreenIntelligenceService::~ScreenIntelligenceService() {
    if (watchingActivation_ && watch()) watch()->watchActiveWindow({});
    stopMonitoring();
    if (moveTimer_ != Clock::kNoTimer) clock().cancel(moveTimer_);
    if (frameTimer_ != Clock::kNoTimer) clock().cancel(frameTimer_);
    for (HighlightWindow* w : std::exchange(windows_, {})) delete w;
    for (HighlightWindow* w : std::exchange(leaving_, {})) delete w;
    delete cursorWindow_;
}

ScreenIntelligenceService& ScreenIntelligenceService::shared() {
    // Created on first use and held by a plain pointer, so its destructor does not run when the
    // program's static objects are torn down.
    static ScreenIntelligenceService* instance = new ScreenIntelligenceService;
    return *instance;
}

Defaults& ScreenIntelligenceService::defaults() const {
    return d_.defaults ? *d_.defaults : *Platform::shared().defaults;
}
Clock& ScreenIntelligenceService::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }
ScreenGeometry& ScreenIntelligenceService::geometry() const {
    return d_.geometry ? *d_.geometry : *Platform::shared().screenGeometry;
}
// This, input and watch return pointers because the platform may have none; callers check for
// null, unlike with the reference getters above.
Workspace* ScreenIntelligenceService::workspace() const {
    return d_.workspace ? d_.workspace : Platform::shared().workspace;
}
InputSynthesizer* ScreenIntelligenceService::input() const {
    return d_.input ? d_.input : Platform::shared().inputSynthesizer;
}
DesktopWatch* ScreenIntelligenceService::watch() const {
    return d_.watch ? d_.watch : Platform::shared().desktopWatch;
}
QPointF ScreenIntelligenceService::pointer() const { return d_.pointer ? d_.pointer() : QPointF(QCursor::pos()); }

// True means the caller may go on. On another thread it queues the work on this object's thread
// and returns false; the work calls the same method again, which then passes the test. Arguments
// must be captured by value, as the caller has returned by then.
bool ScreenIntelligenceService::onMainThread(std::function<void()> work) {
    if (QThread::currentThread() == thread()) return true;
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    return false;
}

HighlightWindow* ScreenIntelligenceService::newWindow() {
    return new HighlightWindow(HighlightWindow::Dependencies{d_.defaults, d_.clock, d_.geometry});
}

quint64 ScreenIntelligenceService::beginSearch() { return ++generation_; }

void ScreenIntelligenceService::highlightSmart(const QList<QRectF>& screenRects, const QColor& color,
                                               HighlightStyle style, std::optional<quint64> search) {
    if (!onMainThread([=, this] { highlightSmart(screenRects, color, style, search); })) return;
    // If beginSearch gave 5 and a full hide has made it 6, the result for 5 is dropped. Accepting
    // a result also raises the number, through the hide in highlightMultiple, so each search can
    // be shown just once. Without a number the check is skipped.
    if (search && *search != generation_) {
        // A hotkey or a later reply came in while this one was being searched.
        Log::line(QStringLiteral("⏭️ ScreenIntelligenceService: Dropping the highlights of an older search"));
        return;
    }
    // The box needs the whole rectangles, the other styles just their centres. Either way the
    // coordinates are bottom-left already.
    if (style == HighlightStyle::boundingBox) {
        highlightMultiple(screenRects, color, style, true);
        return;
    }
    QList<QPointF> centres;
    for (const QRectF& r : screenRects) centres << r.center();
    highlightMultiple(centres, color, style, true, true);
}

void ScreenIntelligenceService::highlightMultiple(const QList<QPointF>& points, const QColor& color,
                                                  HighlightStyle style, bool persistent, bool bottomLeft) {
    if (!onMainThread([=, this] { highlightMultiple(points, color, style, persistent, bottomLeft); })) return;
    // Must come before the new windows are made: a full hide empties windows_, stops the
    // monitoring and forgets the owner.
    hideAllHighlights(false);
    for (const QPointF& p : points) {
        HighlightWindow* window = newWindow();
        window->showAt(p, color, style, bottomLeft);
        windows_ << window;
    }
    recordOwner(QStringLiteral("🎯 Highlights attached to app: "));
    // Only the first point is watched for the pointer moving away, even when several are shown.
    // Persistent highlights are not watched at all.
    if (!points.isEmpty() && !persistent) {
        // The pointer is read in desktop coordinates; the flip is its own inverse.
        const QPointF first = points.first();
        const QRect primary = geometry().primaryScreen().value_or(QRect());
        startMonitoringInteraction(bottomLeft ? QPointF(first.x() + primary.x(), primary.y() + primary.height() - first.y())
                                              : first);
    }
    ensureTicking();
}

void ScreenIntelligenceService::highlightMultiple(const QList<QRectF>& rects, const QColor& color,
                                                  HighlightStyle style, bool bottomLeft) {
    if (!onMainThread([=, this] { highlightMultiple(rects, color, style, bottomLeft); })) return;
    hideAllHighlights(false);
    const double scale = HighlightWindow::scaleSetting(defaults());
    for (const QRectF& r : rects) {
        HighlightWindow* window = newWindow();
        // The stored scale enlarges the rectangle about its centre: 200 by 40 at 1.5 gives 300 by
        // 60.
        const QSizeF size(r.width() * scale, r.height() * scale);
        const QPointF centre = bottomLeft ? r.center() : HighlightWindow::toBottomLeft(r.center(), geometry());
        window->showFigure(centre, size, color, style, scale);
        windows_ << window;
    }
    recordOwner(QStringLiteral("🎯 Bounding Box Highlights attached to app: "));
    ensureTicking();
}

void ScreenIntelligenceService::recordOwner(const QString& message) {
    Workspace* w = workspace();
    // Without a workspace or a frontmost application an empty record is stored, as
    // handleAppActivation does nothing while there is no owner.
    owner_ = w ? w->frontmostApplication() : std::nullopt;
    // An empty list records the owner too, so a later switch compares against it.
    if (!owner_) owner_ = RunningApplication{};
    Log::line(message + nameOf(owner_));
    ensureWatchingActivation();
}

void ScreenIntelligenceService::hideAllHighlights(bool temporarily) {
    if (!onMainThread([=, this] { hideAllHighlights(temporarily); })) return;
    ++hideCount_;
    // The pointer's window is only faded, not deleted, as moveCursor uses it again.
    if (cursorWindow_) cursorWindow_->fadeOut();
    for (HighlightWindow* w : std::as_const(windows_)) w->fadeOut();
    // A temporary hide keeps the windows, the owner and the generation, so showAllHighlights can
    // restore them and a search still running may deliver its result.
    if (temporarily) {
        temporarilyHidden_ = true;
        ensureTicking();
        return;
    }
    // Any search still running is now too late.
    ++generation_;
    // Relies on the fades started above: they decide which windows may finish and which are
    // deleted now.
    clearWindows();
    stopMonitoring();
    owner_.reset();
    temporarilyHidden_ = false;
    // Still needed after a full hide, since the windows in leaving_ have to be advanced to the end
    // of their fade.
    ensureTicking();
}

void ScreenIntelligenceService::clearWindows() {
    for (HighlightWindow* w : std::exchange(windows_, {})) {
        // A fading one goes once its fade is over.
        if (w->isVisible() && w->isFading())
            leaving_ << w;
        else
            delete w;
    }
}

void ScreenIntelligenceService::showAllHighlights() {
    if (!onMainThread([this] { showAllHighlights(); })) return;
    if (!temporarilyHidden_) return;
    // The frame's size already includes the scale, so it is passed on unchanged and the scale only
    // reaches the figure. The animation starts afresh, and a fade still running is cancelled. The
    // pointer's window is not brought back.
    for (HighlightWindow* w : std::as_const(windows_)) w->showFigure(w->frame().center(), w->frame().size(), w->color(), w->style(), w->figure().scale);
    temporarilyHidden_ = false;
    ensureTicking();
}

void ScreenIntelligenceService::ensureWatchingActivation() {
    // One registration serves every later set of highlights and lasts until destruction. When
    // there is no watch the flag stays false, so the next set tries again.
    if (watchingActivation_) return;
    DesktopWatch* w = watch();
    if (!w) return;
    watchingActivation_ = true;
    QPointer<ScreenIntelligenceService> self(this);
    // The guarded pointer makes a late callback harmless once the service is gone.
    w->watchActiveWindow([self] {
        if (self) self->handleAppActivation();
    });
}

void ScreenIntelligenceService::handleAppActivation() {
    Workspace* w = workspace();
    const std::optional<RunningApplication> active = w ? w->frontmostApplication() : std::nullopt;
    if (!active || !owner_) return;
    const QString activeName = active->localizedName;
    // Applications are compared by bundle identifier; the names serve the log.
    if (active->bundleIdentifier != owner_->bundleIdentifier) {
        // Hiding is the default: only a stored false keeps the highlights visible.
        if (defaults().containsStored(kAutoHideKey) && !defaults().boolOr(kAutoHideKey, true)) {
            Log::line(QStringLiteral("🙈 Switched away from ") + owner_->localizedName +
                      QStringLiteral(" - Highlights remaining visible (Persistent Mode)"));
            return;
        }
        // Moving on from one foreign application to another must not hide, or log, a second time.
        if (temporarilyHidden_) return;
        Log::line(QStringLiteral("🙈 Switched away from ") + owner_->localizedName + QStringLiteral(" to: ") +
                  activeName + QStringLiteral(" - Hiding highlights temporarily"));
        hideAllHighlights(true);
        return;
    }
    // Restoring is likewise on unless a stored false turns it off; in that case the windows stay
    // hidden and the temporary state remains.
    if (defaults().containsStored(kRestoreKey) && !defaults().boolOr(kRestoreKey, true)) {
        Log::line(QStringLiteral("🎯 Switched back to target app: ") + activeName +
                  QStringLiteral(" - Restoration disabled by user setting"));
        return;
    }
    if (!temporarilyHidden_) return;
    Log::line(QStringLiteral("🎯 Switched back to target app: ") + activeName + QStringLiteral(" - Showing highlights"));
    showAllHighlights();
}

void ScreenIntelligenceService::startMonitoringInteraction(const QPointF& target) {
    // One target is watched at a time, so a new one replaces the timer and the click callback of
    // the last.
    stopMonitoring();
    lastTarget_ = target;
    QPointer<ScreenIntelligenceService> self(this);
    monitorTimer_ = clock().repeating(kMonitorIntervalMs, this, [self] {
        if (!self || !self->lastTarget_) return;
        const QPointF d = self->pointer() - *self->lastTarget_;
        // Straight-line distance: 30 across and 40 down count as 50.
        const double distance = std::hypot(d.x(), d.y());
        if (distance > kTravelLimit) {
            Log::line(QStringLiteral("🖱️ Interaction detected (distance: %1) - Hiding highlight").arg(qint64(distance)));
            // This ends in stopMonitoring, which cancels the very timer being run, so nothing that
            // relies on the monitoring may follow here.
            self->hideAllHighlights(false);
        }
    });
    if (DesktopWatch* w = watch()) {
        // Remembers whether the click watch was taken up, so stopMonitoring clears the callback
        // only in that case.
        watchingClicks_ = w->watchClicks([self](int) {
            if (!self) return;
            Log::line(QStringLiteral("🖱️ Global Click detected - Hiding highlight"));
            self->hideAllHighlights(false);
        });
    }
}

// May be called when nothing is being monitored: the timer id and the flag are tested first and
// reset afterwards.
void ScreenIntelligenceService::stopMonitoring() {
    if (monitorTimer_ != Clock::kNoTimer) clock().cancel(monitorTimer_);
    monitorTimer_ = Clock::kNoTimer;
    if (watchingClicks_ && watch()) watch()->watchClicks({});
    watchingClicks_ = false;
}

void ScreenIntelligenceService::postMotion(const QPointF& to) {
    InputSynthesizer* in = input();
    double ratio = 1.0;
    // The supplied ratio comes first, then the primary screen's, else 1.0. It turns logical into
    // device pixels: 100.4 at 1.5 is 150.6 and rounds to 151.
    if (d_.devicePixelRatio)
        ratio = d_.devicePixelRatio();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    // A failure is only logged; moveCursor goes on to show its highlight regardless.
    if (!in || !in->movePointer(int(std::lround(to.x() * ratio)), int(std::lround(to.y() * ratio)))) {
        Log::line(QStringLiteral("❌ Failed to create cursor move event"));
        return;
    }
    Log::line(QStringLiteral("🖱️ Cursor moved to: ") + point(to));
}

void ScreenIntelligenceService::moveCursor(const QPointF& to, bool highlight, const QColor& color,
                                           HighlightStyle style) {
    // A direct move overrides a smooth one still under way, which would otherwise pull the pointer
    // back at its next step.
    if (moveTimer_ != Clock::kNoTimer) clock().cancel(moveTimer_);
    moveTimer_ = Clock::kNoTimer;
    postMotion(to);
    if (!highlight) return;
    // One window is created on demand and reused, so each move takes the highlight along instead
    // of adding another.
    if (!cursorWindow_) cursorWindow_ = newWindow();
    cursorWindow_->showAt(to, color, style, false);
    startMonitoringInteraction(to);
    ensureTicking();
}

void ScreenIntelligenceService::moveCursorSmoothly(const QPointF& to, double duration, bool highlight,
                                                   const QColor& color, HighlightStyle style) {
    if (moveTimer_ != Clock::kNoTimer) clock().cancel(moveTimer_);
    moveTimer_ = Clock::kNoTimer;
    // The start point and time are read once and captured. Each step works out its position from
    // the time elapsed, so delayed steps do not lengthen the move.
    const QPointF from = pointer();
    const std::int64_t startMs = clock().monotonicMs();
    QPointer<ScreenIntelligenceService> self(this);
    moveTimer_ = clock().repeating(kMoveStepMs, this, [self, from, to, duration, highlight, color, style, startMs] {
        if (!self) return;
        const double elapsed = double(self->clock().monotonicMs() - startMs) / 1000.0;
        if (elapsed >= duration) {
            self->moveCursor(to, highlight, color, style);  // also ends this timer
            return;
        }
        self->postMotion(smoothPosition(from, to, elapsed, duration));
    });
}

QPointF ScreenIntelligenceService::smoothPosition(const QPointF& from, const QPointF& to, double elapsed,
                                                  double duration) {
    // Also keeps a zero duration out of the division below.
    if (duration <= 0 || elapsed >= duration) return to;
    const double t = std::max(elapsed, 0.0) / duration;
    // Starts fast and slows towards the target: halfway through, t * (2 - t) is 0.75, so a move
    // from 0 to 100 stands at 75.
    return from + (to - from) * (t * (2 - t));
}

void ScreenIntelligenceService::ensureTicking() {
    // Brings the frame timer in line with what is on screen, so it is called after every change. A
    // window in leaving_ counts even when hidden, as tick still has to delete it; temporarily
    // hidden windows do not keep the timer alive.
    bool any = (cursorWindow_ && cursorWindow_->isVisible()) || !leaving_.isEmpty();
    for (HighlightWindow* w : std::as_const(windows_)) any = any || w->isVisible();
    if (!any && frameTimer_ != Clock::kNoTimer) {
        clock().cancel(frameTimer_);
        frameTimer_ = Clock::kNoTimer;
    } else if (any && frameTimer_ == Clock::kNoTimer) {
        QPointer<ScreenIntelligenceService> self(this);
        frameTimer_ = clock().repeating(kFrameMs, this, [self] {
            if (self) self->tick();
        });
    }
}

// One frame for every highlight there is, the ones leaving after a full hide included.
void ScreenIntelligenceService::tick() {
    if (cursorWindow_) cursorWindow_->advance();
    for (HighlightWindow* w : std::as_const(windows_)) w->advance();
    // The list is emptied first and refilled with the windows still fading, so none is removed
    // while being iterated.
    for (HighlightWindow* w : std::exchange(leaving_, {})) {
        w->advance();
        if (w->isVisible())
            leaving_ << w;
        else
            delete w;
    }
    // Cancels the timer from inside its own callback once the last window has gone.
    ensureTicking();
}
