#pragma once
#include "platform/Clock.h"
#include "platform/Workspace.h"
#include "screen/HighlightStyle.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

class Defaults;
class DesktopWatch;
class HighlightWindow;
class InputSynthesizer;
class ScreenGeometry;

// The owner of every highlight on screen: one window per found place, hidden while
// the user works in another application and shown again on the way back; the
// highlight at the pointer, which a click or the pointer travelling away removes;
// and the pointer moves of the test window. Points are in desktop coordinates (top
// left, the X11 root) or, where `bottomLeft` says so, in the overlays' bottom-left
// coordinates of the primary screen. Main thread; calls from elsewhere hop there.
class ScreenIntelligenceService : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kMonitorIntervalMs = 100;
    static constexpr double kTravelLimit = 20;
    static constexpr std::int64_t kMoveStepMs = 16;
    static constexpr std::int64_t kFrameMs = 16;
    static inline const QString kAutoHideKey = QStringLiteral("auto_hide_highlights_on_app_switch");
    static inline const QString kRestoreKey = QStringLiteral("restore_highlights_on_app_switch");

    // A null pointer means the platform's, read at each use.
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        ScreenGeometry* geometry = nullptr;
        Workspace* workspace = nullptr;
        InputSynthesizer* input = nullptr;
        DesktopWatch* watch = nullptr;
        // The pointer in desktop coordinates; unset: the cursor as Qt reads it.
        std::function<QPointF()> pointer;
        // Device pixels per desktop unit for posted motion; unset: the primary screen's.
        std::function<double()> devicePixelRatio;
    };

    explicit ScreenIntelligenceService(QObject* parent = nullptr);
    explicit ScreenIntelligenceService(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenIntelligenceService() override;
    static ScreenIntelligenceService& shared();

    // A search for a reply starts: its highlightSmart must carry the number returned.
    // A later search or a full hide makes it stale.
    quint64 beginSearch();
    // Replaces every highlight with one per rectangle (bottom-left coordinates): the
    // bounding box frames each, every other style marks its centre and stays until a
    // full hide. With `search`, dropped when that search is stale.
    void highlightSmart(const QList<QRectF>& screenRects, const QColor& color, HighlightStyle style,
                        std::optional<quint64> search = std::nullopt);
    void highlightMultiple(const QList<QPointF>& points, const QColor& color, HighlightStyle style, bool persistent,
                           bool bottomLeft);
    void highlightMultiple(const QList<QRectF>& rects, const QColor& color, HighlightStyle style, bool bottomLeft);
    // With `temporarily` false the highlights are forgotten and monitoring ends.
    void hideAllHighlights(bool temporarily);
    void showAllHighlights();
    // The active window changed.
    void handleAppActivation();
    void startMonitoringInteraction(const QPointF& target);

    void moveCursor(const QPointF& to, bool highlight, const QColor& color, HighlightStyle style);
    // Eased over `duration` seconds; a later move cancels it.
    void moveCursorSmoothly(const QPointF& to, double duration, bool highlight, const QColor& color,
                            HighlightStyle style);

    // Where a smooth move stands after `elapsed` of `duration` seconds: quadratic ease-out.
    static QPointF smoothPosition(const QPointF& from, const QPointF& to, double elapsed, double duration);

    const QList<HighlightWindow*>& highlights() const { return windows_; }
    HighlightWindow* cursorHighlight() const { return cursorWindow_; }
    bool isTemporarilyHidden() const { return temporarilyHidden_; }
    // Calls of hideAllHighlights so far, either kind.
    int hideCount() const { return hideCount_; }
    bool isMonitoring() const { return monitorTimer_ != Clock::kNoTimer; }
    bool isMovingSmoothly() const { return moveTimer_ != Clock::kNoTimer; }
    const std::optional<RunningApplication>& owner() const { return owner_; }

private:
    Defaults& defaults() const;
    Clock& clock() const;
    ScreenGeometry& geometry() const;
    Workspace* workspace() const;
    InputSynthesizer* input() const;
    DesktopWatch* watch() const;
    QPointF pointer() const;
    HighlightWindow* newWindow();
    bool onMainThread(std::function<void()> work);
    void clearWindows();
    void stopMonitoring();
    void recordOwner(const QString& message);
    void postMotion(const QPointF& to);
    void ensureTicking();
    void tick();
    void ensureWatchingActivation();

    Dependencies d_;
    HighlightWindow* cursorWindow_ = nullptr;
    QList<HighlightWindow*> windows_;
    QList<HighlightWindow*> leaving_;  // forgotten, still fading out
    std::optional<RunningApplication> owner_;
    bool temporarilyHidden_ = false;
    std::optional<QPointF> lastTarget_;
    Clock::TimerId monitorTimer_ = Clock::kNoTimer;
    Clock::TimerId moveTimer_ = Clock::kNoTimer;
    Clock::TimerId frameTimer_ = Clock::kNoTimer;
    bool watchingClicks_ = false;
    bool watchingActivation_ = false;
    quint64 generation_ = 0;
    int hideCount_ = 0;
};
