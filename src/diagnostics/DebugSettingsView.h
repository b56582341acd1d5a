#pragma once
#include "model/ViewRefresh.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>

class AlertPresenter;
class Clock;
class Defaults;
class HorizontalWaveformWindow;
class Pasteboard;
class PerformanceMonitor;
class PingService;
class QLabel;
class QVBoxLayout;
class TimingRecordStore;

// The settings window's Debug pane: the dictations' timing records, the server
// ping log and a few tools for replaying first-run experiences and recovering a
// stuck overlay. It reads the services live and keeps no state of its own beyond
// the last performance report.
class DebugSettingsView : public QScrollArea {
    Q_OBJECT
public:
    // The ping table shows this many of the newest entries, whatever the log holds.
    static constexpr int kPingRowsShown = 10;
    static constexpr std::int64_t kOnboardingDelayMs = 300;

    struct Dependencies {
        TimingRecordStore* timing = nullptr;
        PingService* ping = nullptr;
        PerformanceMonitor* performance = nullptr;
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        Pasteboard* pasteboard = nullptr;
        std::function<void()> showPopover;
        std::function<void(const QString& message)> showSpeechBubble;
        std::function<void()> resetOnboardingState;
        std::function<void()> showOnboarding;
        std::function<void()> ensureNetworkMonitor;
        // Whether the application object is ours, and its classic overlay, if any.
        std::function<bool()> hasAppDelegate;
        std::function<HorizontalWaveformWindow*()> classicOverlay;
    };
    static Dependencies sharedDependencies();

    explicit DebugSettingsView(Dependencies dependencies = sharedDependencies(), QWidget* parent = nullptr);
    ~DebugSettingsView() override;

    // The tools' operations.
    void showOnboardingFromStart();
    void forceHideWaveform();
    void checkWaveformState();
    void resetAllOnboardingFlags();
    // Takes a fresh snapshot; the alert follows when it is ready.
    void generatePerformanceReport();
    QString performanceReportText() const { return performanceReportText_; }
    bool isShowingPerformanceReport() const { return showPerformanceReport_; }

    // Tall enough for all of its content: inside the settings window's own scroll
    // area the pane grows rather than scrolling by itself.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The colour bands of the tables: a record's API and total figures, an event's
    // step, a ping's response time.
    static QColor recordLatencyColor(std::optional<std::int64_t> ms);
    static QColor stepColor(std::int64_t ms);
    static QColor pingLatencyColor(int ms);

    // How often the timing table has changed its rows since the pane was built.
    int timingTableUpdates() const { return timingTableUpdates_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Table { timing, ping };
    // The widgets of one record in the timing table.
    struct RecordRows {
        QUuid id;
        bool expanded = false;
        QWidget* row = nullptr;
        QWidget* details = nullptr;
        QWidget* divider = nullptr;
    };
    void scheduleRefresh(Table table);
    void refreshDue();
    void refreshTiming();
    void refreshPing();
    void presentPerformanceReport();

    Dependencies d_;
    QWidget* column_ = nullptr;
    QPointer<QWidget> timingBody_;
    QVBoxLayout* timingHolder_ = nullptr;
    QList<RecordRows> recordRows_;  // in table order, while the table shows
    int timingTableUpdates_ = 0;
    QPointer<QWidget> pingBody_;
    QVBoxLayout* pingHolder_ = nullptr;
    QWidget* runDot_ = nullptr;
    QLabel* runLabel_ = nullptr;
    QLabel* averageLabel_ = nullptr;
    ViewRefresh refresh_;
    bool timingDue_ = false;
    bool pingDue_ = false;
    QString performanceReportText_;
    bool showPerformanceReport_ = false;
};
