// What one dictation costs the history as it grows, and how long a start takes to
// read it back. For each history size (500, 5,000 and 50,000 generated records of
// about 2 KB each, from a fixed seed, unless sizes are given on the command line):
//   - the history is stored in the settings as an older version left it, and a
//     first start reads it (and moves it wherever this version keeps it);
//   - a second start on the same folder: the main thread's share of it, a dictation
//     added at once (before the list has been read), and the time until the list
//     is there;
//   - dictations, each as the recorder makes them: a pending record, saved and
//     synchronised, then its result with word timings, saved and synchronised.
// Per dictation it prints the bytes handed to write(), the bytes sent to storage
// (/proc/self/io), the fsync and fdatasync calls, and the CPU time of the whole
// process (the main thread and every worker and writer thread).
//   build/release/bench/history_growth_bench [--dictations N] [sizes...]
// With --memory, for each size (0, 5,000 and 50,000 unless given) a fresh process
// starts on a history of that size, as the program does at a returning start, and
// prints its resident memory before the history is made, once the History pane's
// first page is there (and the time to it), and after the rest of the store has been
// read once (the time to that), two searches and a dictation; the searches are timed
// from the end of the typing pause to their shown page, one with hits, one without.
//   build/release/bench/history_growth_bench --memory [--runs N] [sizes...]
// The folder is made under $TMPDIR (it must be on a disk, not tmpfs, for the
// storage bytes to mean anything).
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/linux/SystemClock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>

namespace {
std::atomic<long> g_syncs{0};
}

// Counted here: the settings store calls fsync, SQLite fdatasync.
extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    ++g_syncs;
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    ++g_syncs;
    return real(fd);
}

namespace {
const QStringList& pieces(int script) {
    static const QList<QStringList> all{
        QString("ka lo mi ra te su an el or in ve da po ni ster ton bar wel ing ham").split(' '),
        QString::fromUtf8("é è à ç ü ö ñ ø å ß ar el me ro la vi").split(' '),
        QString::fromUtf8("при вет мо ск ва до бро ут ро ни ка ле на ша").split(' '),
        QString::fromUtf8("東 京 大 阪 日 本 語 学 校 電 話 会 社 新 聞 山 川").split(' '),
    };
    return all.at(script);
}

QList<WordTiming> words(QRandomGenerator& rng, int count, QString* text) {
    QList<WordTiming> timings;
    QStringList said;
    double t = 0;
    for (int w = 0; w < count; ++w) {
        const QStringList& p = pieces(rng.bounded(100) < 70 ? 0 : 1 + int(rng.bounded(3)));
        QString word;
        for (int k = 0, n = 2 + int(rng.bounded(3)); k < n; ++k) word += p.at(int(rng.bounded(int(p.size()))));
        const double d = 0.1 + rng.bounded(0.5);
        timings.append({word, t, d});
        t += d + 0.05;
        said << word;
    }
    *text = said.join(' ');
    return timings;
}

QByteArray storedList(int count) {
    QRandomGenerator rng(7);
    QList<TranscriptionHistoryItem> items;
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        TranscriptionHistoryItem item;
        item.uid = QStringLiteral("UID-%1").arg(i);
        item.wordTimings = words(rng, 5 + int(rng.bounded(26)), &item.text);
        item.audioTranscription = item.text;
        item.date = start.addSecs(qint64(count - i) * 1800);
        item.duration = item.wordTimings->isEmpty() ? 1.0 : item.wordTimings->last().startTime + 0.5;
        item.model = QStringLiteral("Distil-Whisper Large v3 (English)");
        item.language = QStringLiteral("English");
        item.mode = TranscriptionMode::transcription;
        item.apiUID = QStringLiteral("api-%1").arg(i);
        item.status = HistoryItemStatus::completed;
        items.append(item);
    }
    return TranscriptionHistoryItem::encodeList(items);
}

struct Meter {
    qint64 wchar = 0, storage = 0;
    long syncs = 0;
    double cpuMs = 0;
    qint64 wallNs = 0;

    static Meter now(const QElapsedTimer& wall) {
        Meter m;
        QFile io(QStringLiteral("/proc/self/io"));
        if (io.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : io.readAll().split('\n')) {
                if (line.startsWith("wchar: ")) m.wchar = line.mid(7).toLongLong();
                if (line.startsWith("write_bytes: ")) m.storage = line.mid(13).toLongLong();
            }
        }
        m.syncs = g_syncs.load();
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        m.cpuMs = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
        m.wallNs = wall.nsecsElapsed();
        return m;
    }
};

void waitLoaded(TranscriptionHistoryManager& history) {
    while (history.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
}

void run(int count, int dictations) {
    QTemporaryDir dir;
    const QByteArray stored = storedList(count);
    {
        Defaults seed(dir.path());
        seed.set(TranscriptionHistoryManager::kHistoryKey, stored);
        seed.synchronize();
    }
    SystemClock clock;
    NotificationCenter notifications;
    QElapsedTimer wall;
    wall.start();

    // The first start after the older version.
    double firstStartMs = 0;
    {
        const Meter before = Meter::now(wall);
        Defaults defaults(dir.path());
        TranscriptionHistoryManager history(defaults, clock, notifications);
        waitLoaded(history);
        history.flushPendingSaves();
        defaults.synchronize();
        firstStartMs = double(Meter::now(wall).wallNs - before.wallNs) / 1e6;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            std::printf("  after the first start: %-40s %9.1f KB\n", qPrintable(name),
                        double(QFileInfo(dir.filePath(name)).size()) / 1024.0);
        if (history.items().size() != count) std::fprintf(stderr, "first start: %lld records\n", qlonglong(history.items().size()));
    }

    // A later start, with a dictation made before the list is read.
    Meter before = Meter::now(wall);
    auto defaults = std::make_unique<Defaults>(dir.path());
    auto history = std::make_unique<TranscriptionHistoryManager>(*defaults, clock, notifications);
    history->addPendingItem(QStringLiteral("EARLY"), TranscriptionMode::transcription, QString(), 1.0);
    const double mainMs = double(Meter::now(wall).wallNs - before.wallNs) / 1e6;
    waitLoaded(*history);
    const double loadMs = double(Meter::now(wall).wallNs - before.wallNs) / 1e6;
    if (history->items().size() != count + 1 || history->items().first().uid != QLatin1String("EARLY"))
        std::fprintf(stderr, "start: the early record is not first of %d\n", count + 1);
    history->flushPendingSaves();
    defaults->synchronize();

    QRandomGenerator rng(11);
    before = Meter::now(wall);
    for (int n = 0; n < dictations; ++n) {
        const QString uid = QStringLiteral("NEW-%1").arg(n);
        history->addPendingItem(uid, TranscriptionMode::transcription, QString(), 4.5);
        history->flushPendingSaves();
        defaults->synchronize();
        QCoreApplication::processEvents();
        QString text;
        const QList<WordTiming> timings = words(rng, 20, &text);
        history->updateItemStatus(uid, HistoryItemStatus::completed,
                                  {.text = text, .apiUID = QStringLiteral("api-new-%1").arg(n),
                                   .audioTranscription = text, .wordTimings = timings});
        history->flushPendingSaves();
        defaults->synchronize();
        QCoreApplication::processEvents();
    }
    const Meter after = Meter::now(wall);
    const double k = dictations;
    std::printf("%7d records  %6.1f MB stored | first start %8.1f ms | start: main thread %6.2f ms, list read "
                "%8.1f ms | per dictation: write() %9.1f KB, storage %9.1f KB, syncs %5.1f, CPU %8.2f ms, wall "
                "%8.2f ms\n",
                count, double(stored.size()) / 1e6, firstStartMs, mainMs, loadMs,
                double(after.wchar - before.wchar) / 1024.0 / k, double(after.storage - before.storage) / 1024.0 / k,
                double(after.syncs - before.syncs) / k, (after.cpuMs - before.cpuMs) / k,
                double(after.wallNs - before.wallNs) / 1e6 / k);
    std::fflush(stdout);
    history.reset();
    defaults.reset();
}
// Resident set of this process, in MiB.
double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Runs until `done` holds, at most `limitMs`.
template <typename Done>
void spinUntil(Done done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
}

// In a process of its own: a returning start on the history in `folder`.
int startIn(const QString& folder) {
    const double before = rssMiB();
    SystemClock clock;
    NotificationCenter notifications;
    QElapsedTimer wall;
    wall.start();
    Defaults defaults(folder);
    TranscriptionHistoryManager history(defaults, clock, notifications);
    // Usable: the list has been read and the pane's first page is there.
    spinUntil([&] { return !history.isLoading() && !history.pageInfo().isEmpty(); });
    const QList<TranscriptionHistoryItem> first = history.paginatedItems();
    const double usableMs = double(wall.nsecsElapsed()) / 1e6;
    const QString info = history.pageInfo();
    const double loaded = rssMiB();
    // The older records are read once after the load (their count and totals).
    spinUntil([&] { return !history.isReadingStore(); });
    const double readMs = double(wall.nsecsElapsed()) / 1e6;

    // A search, timed from the end of the typing pause to the page of its results.
    const auto search = [&](const QString& query) {
        QElapsedTimer t;
        t.start();
        history.updateSearchText(query);
        spinUntil([&] { return !history.isSearching() && history.isPageRead(); });
        const double ms = double(t.nsecsElapsed()) / 1e6 - double(TranscriptionHistoryManager::kSearchDebounceMs);
        const QString found = history.pageInfo();
        history.updateSearchText(QString());
        spinUntil([&] { return history.pageInfo() == info; }, 5000);
        return std::pair{ms, found};
    };
    const auto [hitMs, hits] = search(QStringLiteral("kalo"));
    const auto [missMs, misses] = search(QStringLiteral("zzzzq"));

    history.addPendingItem(QStringLiteral("NEW"), TranscriptionMode::transcription, QString(), 4.5);
    history.updateItemStatus(QStringLiteral("NEW"), HistoryItemStatus::completed, {.text = QStringLiteral("one more")});
    history.flushPendingSaves();
    QCoreApplication::processEvents();
    const double after = rssMiB();
    std::printf("%8.1f %8.1f %8.1f %10.1f %10.1f %10.1f %10.1f  %s | %s | %s | first page %lld\n", before, loaded,
                after, usableMs, readMs, hitMs, missMs, qPrintable(info), qPrintable(hits), qPrintable(misses),
                qlonglong(first.size()));
    std::fflush(stdout);
    return 0;
}

void memory(const QString& program, const QList<int>& sizes, int runs) {
    std::printf("records  RSS MiB: before  usable   after  usable ms    read ms  search ms  no-hit ms  pages\n");
    for (const int count : sizes) {
        QTemporaryDir dir;
        {
            Defaults seed(dir.path());
            if (count > 0) seed.set(TranscriptionHistoryManager::kHistoryKey, storedList(count));
            seed.synchronize();
            // The first start moves it into the history's file, as the program does once.
            SystemClock clock;
            NotificationCenter notifications;
            TranscriptionHistoryManager history(seed, clock, notifications);
            waitLoaded(history);
            history.flushPendingSaves();
            seed.synchronize();
        }
        for (int r = 0; r < runs; ++r) {
            std::printf("%7d  ", count);
            std::fflush(stdout);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(program, {QStringLiteral("--start-in"), dir.path()});
            child.waitForFinished(-1);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});
    int dictations = 10;
    int runs = 3;
    bool measureMemory = false;
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--start-in" && i + 1 < argc) return startIn(QString::fromLocal8Bit(argv[i + 1]));
        if (arg == "--dictations" && i + 1 < argc) dictations = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--memory") measureMemory = true;
        else sizes << std::atoi(argv[i]);
    }
    if (measureMemory) {
        memory(QCoreApplication::applicationFilePath(), sizes.isEmpty() ? QList<int>{0, 5000, 50000} : sizes, runs);
        return 0;
    }
    if (sizes.isEmpty()) sizes = {500, 5000, 50000};
    for (const int count : sizes) run(count, dictations);
    return 0;
}
