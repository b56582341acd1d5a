// Importing dictionary CSV files on realistic rule sets: terms of one to three
// words, one to three terms a rule, words in Latin, accented Latin, Cyrillic, CJK
// and with emoji, all generated from a fixed seed.
//   - the main thread's share of a direct import of 10,000 new rules with the
//     Dictionary page open (goal: under 200 ms);
//   - the worker's reading of a file against the existing rules, conflict check
//     included: 10 MiB against 5,000 rules (goal: under 2 s) and 1 MiB against 1,000;
//   - the review's import after Override All, and opening it with 1,000 conflicts;
//   - the conflict check on files that stress it, with rows, seconds and peak
//     memory: 4,000 rows against 4,000 rules whose terms cells end in a stray "|",
//     100,000 rows against 10,000 rules (one cell in twenty with a stray "|"), and
//     one 200 KB line of "|" against 100 rules.
#include "dictionary/ConflictResolutionModal.h"
#include "dictionary/DictionaryCsv.h"
#include "dictionary/DictionaryImport.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionarySettingsView.h"
#include "dictionary/ImportResolution.h"
#include "notify/ModalStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/SystemClock.h"
#include "transcription/ServiceEndpoints.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {
// Pieces words are made of, per script.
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

struct Words {
    QRandomGenerator rng;
    explicit Words(quint32 seed) : rng(seed) {}
    QString word() {
        const int script = int(rng.bounded(100) < 55 ? 0 : 1 + rng.bounded(4));
        const QStringList& p = pieces(script);
        QString w;
        const int n = 2 + int(rng.bounded(3));
        for (int i = 0; i < n; ++i) w += p.at(int(rng.bounded(int(p.size()))));
        return w;
    }
    QString phrase(int most) {
        QStringList words;
        const int n = 1 + int(rng.bounded(most));
        for (int i = 0; i < n; ++i) words << word();
        return words.join(' ');
    }
};

struct RuleText {
    QString terms, replacement;
};

// `count` rules whose terms are unique among themselves and not in `taken`.
QList<RuleText> makeRules(int count, quint32 seed, QSet<QString>& taken) {
    Words words(seed);
    QList<RuleText> out;
    while (out.size() < count) {
        QStringList terms;
        const int n = 1 + int(words.rng.bounded(3));
        for (int i = 0; i < n; ++i) {
            QString t = words.phrase(3);
            if (taken.contains(t)) continue;
            taken.insert(t);
            terms << t;
        }
        if (terms.isEmpty()) continue;
        out << RuleText{terms.join('|'), words.phrase(4) + QStringLiteral(" %1").arg(out.size())};
    }
    return out;
}

QList<WordReplacement> asRules(const QList<RuleText>& texts) {
    QList<WordReplacement> out;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const RuleText& t : texts)
        out << WordReplacement::make(t.terms, t.replacement, SpacingOption::keepSpaces, QStringLiteral("general"), now);
    return out;
}

QString csvOf(const QList<RuleText>& records) {
    QString csv = DictionaryCsv::kSampleHeader + QLatin1Char('\n');
    for (const RuleText& r : records)
        csv += DictionaryCsv::quoted(r.terms) + QLatin1Char(',') + DictionaryCsv::quoted(r.replacement) +
               QStringLiteral(",keep,true,general\n");
    return csv;
}

// A file of at most `bytes` of UTF-8 against `existing`: new records, with one in
// fifty sharing a term with an existing rule and one in two hundred a duplicate.
QByteArray conflictFile(qint64 bytes, const QList<RuleText>& existing, quint32 seed) {
    QSet<QString> taken;
    for (const RuleText& r : existing)
        for (const QString& t : r.terms.split('|')) taken.insert(t);
    Words words(seed);
    QByteArray out = DictionaryCsv::kSampleHeader.toUtf8() + '\n';
    for (int i = 0;; ++i) {
        RuleText r;
        const quint32 pick = words.rng.bounded(200);
        const RuleText& other = existing.at(int(words.rng.bounded(int(existing.size()))));
        if (pick == 0) {
            r = other;
        } else if (pick < 5) {
            r = {other.terms.split('|').first() + '|' + words.phrase(3), words.phrase(4)};
        } else {
            r = {words.phrase(3) + '|' + words.phrase(3), words.phrase(4) + QStringLiteral(" n%1").arg(i)};
        }
        const QByteArray line = (DictionaryCsv::quoted(r.terms) + ',' + DictionaryCsv::quoted(r.replacement) +
                                 QStringLiteral(",keep,true,general\n"))
                                    .toUtf8();
        if (out.size() + line.size() > bytes) break;
        out += line;
    }
    return out;
}

struct Services {
    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<Defaults> defaults;
    Platform platform;
    Services() {
        fresh();
    }
    void fresh() {
        defaults = std::make_unique<Defaults>(dir.path() + QStringLiteral("/") + QString::number(++generation));
        defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:9"));  // nothing leaves
        Defaults::setShared(defaults.get());
        platform.clock = &clock;
        platform.defaults = defaults.get();
        Platform::install(platform);
    }
    int generation = 0;
};
Services& services() {
    static Services* s = new Services;
    return *s;
}

void drain() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// 10,000 new rules read from a file into a dictionary of 1,000 with its page open.
void BM_ImportWithPageOpen_10000Rules(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = makeRules(1000, 11, taken);
    const QList<RuleText> fresh = makeRules(10000, 12, taken);
    const QList<WordReplacement> rules = asRules(existing);
    const CSVParseResult parsed = DictionaryCsv::parseCSVContent(csvOf(fresh), rules);
    if (!parsed.conflicts.isEmpty()) state.SkipWithError("the new records conflict");
    double importMs = 0, drainMs = 0, saveMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        services().fresh();
        Defaults* defaults = services().defaults.get();
        DictionaryManager manager(defaults, &services().clock);
        manager.setReplacements(rules);
        ModalStateManager modals;
        OnboardingVideoService videos(defaults);
        DictionarySettingsView page(manager, modals, videos, &services().clock);
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.resize(540, 560);
        page.show();
        drain();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(DictionaryImport::importWithoutConflicts(manager, parsed));
        const qint64 importNs = timer.nsecsElapsed();
        drain();  // what the import posted: the settings store's write
        drainMs += double(timer.nsecsElapsed() - importNs) / 1e6;
        importMs += double(importNs) / 1e6;

        state.PauseTiming();
        // The one save of the whole list the import makes, again on its own.
        timer.restart();
        manager.saveReplacements();
        saveMs += double(timer.nsecsElapsed()) / 1e6;
        drain();
        if (manager.replacements().size() != 11000) state.SkipWithError("not every record became a rule");
        page.hide();
        drain();
        state.ResumeTiming();
    }
    state.counters["records"] = double(parsed.validItems.size());
    // The import itself (page redraw and the list's one save included), the part of
    // it that is not the save, and the settings write it leaves for the next turn.
    const double n = double(state.iterations());
    state.counters["import_ms"] = importMs / n;
    state.counters["without_save_ms"] = (importMs - saveMs) / n;
    state.counters["write_ms"] = drainMs / n;
}
BENCHMARK(BM_ImportWithPageOpen_10000Rules)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worker's part of an import: the file read, decoded, parsed and checked.
void readAgainst(benchmark::State& state, qint64 bytes, int ruleCount) {
    QSet<QString> taken;
    const QList<RuleText> existing = makeRules(ruleCount, 21, taken);
    const QList<WordReplacement> rules = asRules(existing);
    const QByteArray file = conflictFile(bytes, existing, 22);
    const QString path = services().dir.filePath(QStringLiteral("import-%1.csv").arg(bytes));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    f.close();
    qsizetype conflicts = 0, records = 0;
    for (auto _ : state) {
        const DictionaryImport::Outcome outcome = DictionaryImport::readFileNow(path, rules);
        if (outcome.error) state.SkipWithError("the file did not read");
        conflicts = outcome.result.conflicts.size();
        records = outcome.result.validItems.size();
    }
    state.counters["MiB"] = double(file.size()) / (1024.0 * 1024.0);
    state.counters["records"] = double(records);
    state.counters["conflicts"] = double(conflicts);
    state.counters["rules"] = double(ruleCount);
}
void BM_ReadFile_10MiB_5000Rules(benchmark::State& state) {
    readAgainst(state, DictionaryImport::kMaxFileBytes, 5000);
}
BENCHMARK(BM_ReadFile_10MiB_5000Rules)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ReadFile_1MiB_1000Rules(benchmark::State& state) { readAgainst(state, 1024 * 1024, 1000); }
BENCHMARK(BM_ReadFile_1MiB_1000Rules)->Unit(benchmark::kMillisecond)->Iterations(5);

// The process's resident peak: reset, then read.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Rows and rules as a spreadsheet leaves them: a terms cell in `strayEvery` (0: none)
// ends in a "|" with nothing after it.
QList<RuleText> withStrayBars(QList<RuleText> texts, int strayEvery) {
    if (strayEvery > 0)
        for (qsizetype i = 0; i < texts.size(); i += strayEvery) texts[i].terms += QLatin1Char('|');
    return texts;
}

// The worker's reading of `file` against `rules`, with rows, seconds and peak memory.
void readRows(benchmark::State& state, const QByteArray& file, const QList<WordReplacement>& rules) {
    const QString path = services().dir.filePath(QStringLiteral("rows-%1.csv").arg(file.size()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    f.close();
    qsizetype conflicts = 0, rows = 0;
    double seconds = 0, peak = 0;
    resetPeakMemory();
    const double before = peakMemoryMiB();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const DictionaryImport::Outcome outcome = DictionaryImport::readFileNow(path, rules);
        seconds += double(timer.nsecsElapsed()) / 1e9;
        if (outcome.error) state.SkipWithError("the file did not read");
        conflicts = outcome.result.conflicts.size();
        rows = outcome.result.validItems.size();
        peak = std::max(peak, peakMemoryMiB());
    }
    state.counters["rows"] = double(rows);
    state.counters["rules"] = double(rules.size());
    state.counters["conflicts"] = double(conflicts);
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["peak_MiB"] = peak;
    state.counters["peak_growth_MiB"] = peak - before;
}

void BM_CheckRows_StrayBars_4000Rows_4000Rules(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = withStrayBars(makeRules(4000, 51, taken), 1);
    const QList<RuleText> rows = withStrayBars(makeRules(4000, 52, taken), 1);
    readRows(state, csvOf(rows).toUtf8(), asRules(existing));
}
BENCHMARK(BM_CheckRows_StrayBars_4000Rows_4000Rules)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CheckRows_100000Rows_10000Rules(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = withStrayBars(makeRules(10000, 61, taken), 20);
    QList<RuleText> rows = makeRules(100000, 62, taken);
    // One row in fifty shares a term with a rule, one in two hundred is a duplicate.
    for (qsizetype i = 0; i < rows.size(); i += 50) {
        const RuleText& other = existing.at(i / 50 % existing.size());
        rows[i] = i % 200 == 0 ? other : RuleText{other.terms.split('|').first() + '|' + rows[i].terms, rows[i].replacement};
    }
    readRows(state, csvOf(withStrayBars(rows, 20)).toUtf8(), asRules(existing));
}
BENCHMARK(BM_CheckRows_100000Rows_10000Rules)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CheckRows_BarLine200KB_100Rules(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = withStrayBars(makeRules(100, 71, taken), 1);
    const QByteArray line = "\"" + QByteArray(200 * 1024, '|') + "\",bars\n";
    readRows(state, DictionaryCsv::kSampleHeader.toUtf8() + '\n' + line, asRules(existing));
}
BENCHMARK(BM_CheckRows_BarLine200KB_100Rules)->Unit(benchmark::kMillisecond)->Iterations(1);

// The review's import after Override All: 9,000 new records and 1,000 that each
// take a term from one of 5,000 rules, half of them exact duplicates.
void BM_OverrideAll_1000Conflicts_5000Rules(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = makeRules(5000, 41, taken);
    QList<RuleText> records = makeRules(9000, 42, taken);
    for (int i = 0; i < 1000; ++i) {
        const RuleText& r = existing.at(i * 5);
        records << (i % 2 ? r : RuleText{r.terms.split('|').first() + QStringLiteral("|fresh%1").arg(i), r.replacement + "!"});
    }
    const QList<WordReplacement> rules = asRules(existing);
    const CSVParseResult parsed = DictionaryCsv::parseCSVContent(csvOf(records), rules);
    for (auto _ : state) {
        state.PauseTiming();
        services().fresh();
        DictionaryManager manager(services().defaults.get(), &services().clock);
        manager.setReplacements(rules);
        ImportResolution review(parsed);
        review.overrideAll();
        state.ResumeTiming();
        benchmark::DoNotOptimize(review.perform(manager));
        drain();
    }
    state.counters["conflicts"] = double(parsed.conflicts.size());
}
BENCHMARK(BM_OverrideAll_1000Conflicts_5000Rules)->Unit(benchmark::kMillisecond)->Iterations(3);

// The review sheet with 1,000 conflicts, built and shown.
void BM_OpenConflictSheet_1000Conflicts(benchmark::State& state) {
    QSet<QString> taken;
    const QList<RuleText> existing = makeRules(1000, 31, taken);
    QList<RuleText> records;
    for (const RuleText& r : existing) records << RuleText{r.terms.split('|').first() + QStringLiteral("|other"), QStringLiteral("x")};
    const CSVParseResult parsed = DictionaryCsv::parseCSVContent(csvOf(records), asRules(existing));
    DictionaryManager manager(services().defaults.get(), &services().clock);
    QWidget parent;
    for (auto _ : state) {
        auto* sheet = new ConflictResolutionModal(parsed, manager, [](int) {}, &parent);
        sheet->setAttribute(Qt::WA_DontShowOnScreen);
        sheet->show();
        drain();
        state.PauseTiming();
        delete sheet;
        state.ResumeTiming();
    }
    state.counters["conflicts"] = double(parsed.conflicts.size());
}
BENCHMARK(BM_OpenConflictSheet_1000Conflicts)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
