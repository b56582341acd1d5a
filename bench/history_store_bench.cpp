// The history store with 5,000 generated records (5 to 400 words each, in Latin,
// accented Latin, Cyrillic, CJK and emoji, a timing per word), from a fixed seed:
//   - the main thread's share of addPendingItem plus updateItemStatus (goal: a few ms);
//   - encoding the whole list, and writing it through the settings store to disk
//     (what older versions did at every change; history_growth_bench measures the
//     history's own file);
//   - loading it at start, from the settings (the first start, which moves it to the
//     history's file) or from that file, to the loaded list;
//   - a search with hits and one without (goal: under 5 ms; it runs on a worker),
//     first and with the folded texts and dates already made;
//   - the longest stall of the main loop (gaps between ticks of a 1 ms timer) while
//     the list loads, twenty dictations are added and completed, and all is saved.
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/linux/SystemClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {
const QStringList& pieces(int script) {
    static const QList<QStringList> all{
        QString("ka lo mi ra te su an el or in ve da po ni ster ton bar wel ing ham").split(' '),
        QString::fromUtf8("é è à ç ü ö ñ ø å ß ar el me ro la vi").split(' '),
        QString::fromUtf8("при вет мо ск ва до бро ут ро ни ка ле на ша").split(' '),
        QString::fromUtf8("東 京 大 阪 日 本 語 学 校 電 話 会 社 新 聞 山 川").split(' '),
        QString::fromUtf8("👍 🎉 🚀 ❤️ 😀 🌍 ok go hi yo").split(' '),
    };
    return all.at(script);
}

QList<TranscriptionHistoryItem> makeRecords(int count, quint32 seed) {
    QRandomGenerator rng(seed);
    QList<TranscriptionHistoryItem> items;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        const int words = 5 + int(rng.bounded(396));
        QStringList text;
        QList<WordTiming> timings;
        double t = 0;
        for (int w = 0; w < words; ++w) {
            const int script = int(rng.bounded(100) < 55 ? 0 : 1 + rng.bounded(4));
            const QStringList& p = pieces(script);
            QString word;
            for (int k = 0, n = 2 + int(rng.bounded(3)); k < n; ++k) word += p.at(int(rng.bounded(int(p.size()))));
            const double d = 0.1 + rng.bounded(0.5);
            timings.append({word, t, d});
            t += d + 0.05;
            text << word;
        }
        TranscriptionHistoryItem item;
        item.uid = QStringLiteral("UID-%1").arg(i);
        item.text = text.join(' ');
        item.audioTranscription = item.text;
        item.date = start.addSecs(qint64(count - i) * 3600);
        item.duration = t;
        item.model = QStringLiteral("Distil-Whisper Large v3 (English)");
        item.language = QStringLiteral("English");
        item.mode = TranscriptionMode::transcription;
        item.apiUID = QStringLiteral("api-%1").arg(i);
        item.wordTimings = timings;
        item.status = HistoryItemStatus::completed;
        items.append(item);
    }
    return items;
}

const QByteArray& storedList() {
    static const QByteArray bytes = TranscriptionHistoryItem::encodeList(makeRecords(5000, 7));
    return bytes;
}

// Timers by hand, so the search's wait costs nothing.
class StepClock final : public Clock {
public:
    std::int64_t monotonicMs() const override { return now_; }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    TimerId singleShot(std::int64_t delayMs, QObject*, std::function<void()> callback) override {
        timers_[++next_] = {now_ + delayMs, std::move(callback)};
        return next_;
    }
    TimerId repeating(std::int64_t, QObject*, std::function<void()>) override { return ++next_; }
    void cancel(TimerId id) override { timers_.erase(id); }
    bool isActive(TimerId id) const override { return timers_.count(id) > 0; }
    void advance(std::int64_t ms) {
        now_ += ms;
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.first > now_) {
                ++it;
                continue;
            }
            auto callback = std::move(it->second.second);
            it = timers_.erase(it);
            callback();
        }
    }

private:
    std::int64_t now_ = 0;
    TimerId next_ = 0;
    std::map<TimerId, std::pair<std::int64_t, std::function<void()>>> timers_;
};

struct Store {
    QTemporaryDir dir;
    StepClock clock;
    NotificationCenter notifications;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<TranscriptionHistoryManager> history;
    explicit Store(bool withList = true) {
        if (withList) {
            Defaults seed(dir.path());
            seed.set(TranscriptionHistoryManager::kHistoryKey, storedList());
            seed.synchronize();
        }
        defaults = std::make_unique<Defaults>(dir.path());
        history = std::make_unique<TranscriptionHistoryManager>(*defaults, clock, notifications);
        history->flushPendingSaves();  // the load and its save
        defaults->synchronize();
    }
};

void BM_AddPendingAndUpdate_5000(benchmark::State& state) {
    Store store;
    int n = 0;
    for (auto _ : state) {
        const QString uid = QStringLiteral("NEW-%1").arg(++n);
        store.history->addPendingItem(uid, TranscriptionMode::transcription, QStringLiteral("/tmp/x.m4a"), 3.5);
        store.history->updateItemStatus(uid, HistoryItemStatus::completed,
                                        {.text = QStringLiteral("a short result of a few words")});
    }
    // The worker meanwhile encodes the newest snapshot only.
    store.history->flushPendingSaves();
}
BENCHMARK(BM_AddPendingAndUpdate_5000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Encode_5000(benchmark::State& state) {
    const QList<TranscriptionHistoryItem> items = makeRecords(5000, 7);
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionHistoryItem::encodeList(items));
    state.counters["MiB"] = double(storedList().size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Encode_5000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Write_5000(benchmark::State& state) {
    QTemporaryDir dir;
    Defaults defaults(dir.path());
    int n = 0;
    for (auto _ : state) {
        QByteArray bytes = storedList();
        bytes[bytes.size() - 2] = char('0' + (++n % 10));  // a new value each time
        defaults.set(TranscriptionHistoryManager::kHistoryKey, bytes);
        if (!defaults.synchronize()) state.SkipWithError("the write failed");
    }
}
BENCHMARK(BM_Write_5000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Load_5000(benchmark::State& state) {
    QTemporaryDir dir;
    {
        Defaults seed(dir.path());
        seed.set(TranscriptionHistoryManager::kHistoryKey, storedList());
        seed.synchronize();
    }
    StepClock clock;
    NotificationCenter notifications;
    double constructMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Defaults defaults(dir.path());
        TranscriptionHistoryManager history(defaults, clock, notifications);
        constructMs += double(timer.nsecsElapsed()) / 1e6;
        while (history.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (history.items().size() != 5000) state.SkipWithError("not every record loaded");
        state.PauseTiming();
        history.flushPendingSaves();
        defaults.synchronize();
        state.ResumeTiming();
    }
    state.counters["main_thread_construct_ms"] = constructMs / double(state.iterations());
}
BENCHMARK(BM_Load_5000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The filter itself, run by the search's timer.
void search(benchmark::State& state, const QString& query, bool datesMade) {
    Store store;
    if (datesMade) {
        store.history->updateSearchText(QStringLiteral("warm"));
        store.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        store.history->flushPendingSaves();
        QCoreApplication::sendPostedEvents();
    }
    qsizetype found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.history->updateSearchText(query);
        state.ResumeTiming();
        // From the end of the wait to the matches shown: the worker's filter and the
        // main thread taking its result.
        store.clock.advance(TranscriptionHistoryManager::kSearchDebounceMs);
        store.history->flushPendingSaves();
        QCoreApplication::sendPostedEvents();
        found = store.history->filteredItems().size();
        if (!datesMade) {
            state.PauseTiming();
            // Every iteration writes the dates again, as a first search does.
            store.history = nullptr;
            store.history = std::make_unique<TranscriptionHistoryManager>(*store.defaults, store.clock,
                                                                          store.notifications);
            store.history->flushPendingSaves();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.counters["matches"] = double(found);
}
void BM_SearchHits_5000(benchmark::State& state) { search(state, QString::fromUtf8("при"), true); }
void BM_SearchNoHit_5000(benchmark::State& state) { search(state, QStringLiteral("zebra"), true); }
void BM_SearchFirst_NoHit_5000(benchmark::State& state) { search(state, QStringLiteral("zebra"), false); }
BENCHMARK(BM_SearchHits_5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchNoHit_5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchFirst_NoHit_5000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The main loop while the list loads, twenty dictations come and go, and each is saved.
void BM_LongestMainThreadStall(benchmark::State& state) {
    QTemporaryDir dir;
    {
        Defaults seed(dir.path());
        seed.set(TranscriptionHistoryManager::kHistoryKey, storedList());
        seed.synchronize();
    }
    qint64 worstMs = 0;
    for (auto _ : state) {
        SystemClock clock;
        NotificationCenter notifications;
        QEventLoop loop;
        QElapsedTimer sinceTick;
        qint64 largest = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] { largest = std::max(largest, sinceTick.restart()); });
        sinceTick.start();
        ticks.start();
        int saves = 0;
        QObject::connect(&notifications, &NotificationCenter::posted, [&](const QString& name, const QVariant&) {
            if (name == TranscriptionHistoryManager::kUpdatedNotification) ++saves;
        });
        auto defaults = std::make_unique<Defaults>(dir.path());
        auto history = std::make_unique<TranscriptionHistoryManager>(*defaults, clock, notifications);
        int step = 0;
        int savesAfterLast = -1;
        QTimer dictations;
        dictations.setInterval(20);
        QObject::connect(&dictations, &QTimer::timeout, [&] {
            if (history->isLoading()) return;
            if (step == 20) {
                // A save after the last change, then the writer's turn.
                if (savesAfterLast < 0) savesAfterLast = saves;
                if (saves > savesAfterLast) QTimer::singleShot(300, &loop, [&] { loop.quit(); });
                if (saves > savesAfterLast) dictations.stop();
                return;
            }
            const QString uid = QStringLiteral("NEW-%1").arg(++step);
            history->addPendingItem(uid, TranscriptionMode::transcription, QStringLiteral("/tmp/x.m4a"), 3.5);
            history->updateItemStatus(uid, HistoryItemStatus::completed, {.text = QStringLiteral("a result")});
        });
        dictations.start();
        QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
        loop.exec();
        ticks.stop();
        largest = std::max(largest, sinceTick.elapsed());
        worstMs = std::max(worstMs, largest);
        history.reset();
        defaults.reset();
    }
    state.counters["longest_gap_ms"] = double(worstMs);
}
BENCHMARK(BM_LongestMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
