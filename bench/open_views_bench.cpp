// What an open or hidden view adds to a dictation on the main thread:
//   - the Debug pane with 50 timing records: one dictation's timing events (the
//     record opened, three events, the record completed) and the turn of the event
//     loop that follows;
//   - the History pane with 5,000 records: one dictation's two history changes
//     (the pending record, then its result) and the turn that follows.
// Each with no view, the view shown in the active window and the view hidden (its
// window closed).
//   build/release/bench/open_views_bench
#include "app/NotificationCenter.h"
#include "diagnostics/DebugSettingsView.h"
#include "diagnostics/TimingRecordStore.h"
#include "history/HistorySettingsView.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/SystemClock.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
enum View { none = 0, shown = 1, hidden = 2 };

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void showThenMaybeHide(QWidget& view, int mode) {
    view.resize(600, 800);
    view.show();
    // Active, as when the user works in it: its refresh comes in the turn that follows
    // (in another program's focus it comes a moment later, after the dictation's paste).
    view.activateWindow();
    for (int i = 0; i < 100 && !view.isActiveWindow(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle();
    if (mode == hidden) view.hide();
    settle();
}

void dictateTiming(TimingRecordStore& store, SystemClock& clock) {
    store.startRecord();
    store.addEvent(QStringLiteral("Audio Converted (M4A)"));
    store.addEvent(QStringLiteral("API Call Started"));
    store.setAPITimingMs(300, clock.now());
    store.completeRecord(5, 345, clock.now());
}

void BM_DebugPaneTimingEvents(benchmark::State& state) {
    SystemClock clock;
    TimingRecordStore store(clock);
    for (int i = 0; i < TimingRecordStore::kMaxRecords; ++i) dictateTiming(store, clock);
    std::unique_ptr<DebugSettingsView> pane;
    if (state.range(0) != none) {
        DebugSettingsView::Dependencies d;
        d.timing = &store;
        d.clock = &clock;
        pane = std::make_unique<DebugSettingsView>(d);
        showThenMaybeHide(*pane, int(state.range(0)));
    }
    for (auto _ : state) {
        dictateTiming(store, clock);
        settle();
    }
}
BENCHMARK(BM_DebugPaneTimingEvents)->ArgName("view")->Arg(none)->Arg(shown)->Arg(hidden)->Unit(benchmark::kMillisecond);

void BM_HistoryPaneChanges(benchmark::State& state) {
    QTemporaryDir dir;
    Defaults defaults(dir.filePath(QStringLiteral("settings")));
    SystemClock clock;
    NotificationCenter notifications;
    TranscriptionHistoryManager history(defaults, clock, notifications);
    settle();
    history.flushPendingSaves();
    for (int i = 0; i < 5000; ++i) {
        const QString uid = QStringLiteral("R%1").arg(i);
        history.addPendingItem(uid, TranscriptionMode::transcription, QString(), 5);
        history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = QStringLiteral("words of record %1").arg(i)});
    }
    history.flushPendingSaves();
    settle();
    std::unique_ptr<HistorySettingsView> pane;
    if (state.range(0) != none) {
        HistorySettingsView::Dependencies d;
        d.history = &history;
        d.clock = &clock;
        d.pasteboard = Platform::shared().pasteboard;
        d.defaults = &defaults;
        d.openWindow = [] {};
        pane = std::make_unique<HistorySettingsView>(d);
        showThenMaybeHide(*pane, int(state.range(0)));
    }
    int n = 0;
    for (auto _ : state) {
        const QString uid = QStringLiteral("N%1").arg(++n);
        history.addPendingItem(uid, TranscriptionMode::transcription, QString(), 5);
        history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = QStringLiteral("new words")});
        settle();
    }
    pane.reset();
    history.flushPendingSaves();
}
BENCHMARK(BM_HistoryPaneChanges)->ArgName("view")->Arg(none)->Arg(shown)->Arg(hidden)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Log::setSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
