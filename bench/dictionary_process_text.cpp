// The replacement engine on a dictation-sized text: 2,000 words of English with a
// few misspellings, against 1,000 enabled rules that fix common misspellings of
// English words (two of each of 500 words). Goal: processText under 1 ms.
#include "dictionary/DictionaryManager.h"
#include "dictionary/ReplacementEngine.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Times dictionary replacement on one generated set of rules and texts: a text with misspellings,
// a clean one, building the engine, and a plain pass with one pattern per term. material() derives
// the rules and both texts together on its first call. The two processText benchmarks share the
// manager from managerRig(), while the other two use ReplacementEngine directly. The literals
// below join into one string that is split at spaces, so each row but the last must end in a space
// or two words fuse. Order matters too, as rules are made from the front of the list.
const char* const kWords =
    "about above across action actually after again against agree ahead almost alone along already although always "
    "among amount animal another answer anyone anything appear apply approach area argue around arrive article artist "
    "assume attack attention audience author available avoid away baby back bank base beautiful because become before "
    "begin behavior behind believe benefit better between beyond billion black blood board body book born both break "
    "bring brother budget build building business camera campaign cancer candidate capital career carry catch cause "
    "center central century certain certainly chair challenge chance change character charge check child choice "
    "choose church citizen city civil claim class clear clearly close coach cold collection college color come "
    "commercial common community company compare computer concern condition conference congress consider consumer "
    "contain continue control cost could country couple course court cover create crime cultural culture current "
    "customer dark data daughter dead deal death debate decade decide decision deep defense degree democrat describe "
    "design despite detail determine develop development difference different difficult dinner direction director "
    "discover discuss discussion disease doctor door down draw dream drive during each early east easy economic "
    "economy edge education effect effort eight either election else employee energy enjoy enough enter entire "
    "environment especially establish even evening event ever every everybody everyone everything evidence exactly "
    "example executive exist expect experience expert explain face fact factor fail fall family father fear federal "
    "feel feeling field fight figure fill film final finally financial find fine finger finish fire firm first fish "
    "five floor focus follow food foot force foreign forget form former forward four free friend from front full fund "
    "future game garden general generation girl give glass goal good government great green ground group grow growth "
    "guess hair half hand hang happen happy hard have head health hear heart heat heavy help here herself high himself "
    "history hold home hope hospital hotel hour house however huge human hundred husband idea identify image imagine "
    "impact important improve include including increase indeed indicate individual industry information inside "
    "instead institution interest interesting international interview into investment involve issue itself join just "
    "keep kill kind kitchen know knowledge land language large last late later laugh lawyer lead leader learn least "
    "leave left legal less letter level life light like likely line list listen little live local long look lose loss "
    "love machine magazine main maintain major majority make manage management manager many market marriage material "
    "matter maybe mean measure media medical meet meeting member memory mention message method middle might military "
    "million mind minute miss mission model modern moment money month more morning most mother mouth move movement "
    "movie much music must myself name nation national natural nature near nearly necessary need network never news "
    "newspaper next nice night none north note nothing notice number occur offer office officer official often "
    "once only onto open operation opportunity option order organization other others outside over owner page pain "
    "painting paper parent part participant particular particularly partner party pass past patient pattern peace "
    "people perform performance perhaps period person personal phone physical pick picture piece place plan plant "
    "play player point police policy political politics poor popular population position positive possible power "
    "practice prepare present president pressure pretty prevent price private probably problem process produce "
    "product production professional professor program project property protect prove provide public pull purpose "
    "push quality question quickly quite race radio raise range rate rather reach read ready real reality realize "
    "really reason receive recent recently recognize record reduce reflect region relate relationship religious "
    "remain remember remove report represent republican require research resource respond response responsibility "
    "rest result return reveal rich right rise risk road rock role room rule safe same save scene school science "
    "scientist score season seat second section security seek seem sell send senior sense series serious serve "
    "service seven several shake share shoot short shot should shoulder show side sign significant similar simple "
    "simply since sing single sister site situation size skill skin small smile social society soldier some somebody "
    "someone something sometimes song soon sort sound source south southern space speak special specific speech "
    "spend sport spring staff stage stand standard star start state statement station stay step still stock stop "
    "store story strategy street strong structure student study stuff style subject success successful such suddenly "
    "suffer suggest summer support sure surface system table take talk task teacher team technology television tell "
    "tend term test than thank that their them themselves then theory there these they thing think third this those "
    "though thought thousand threat three through throughout throw thus time today together tonight total tough "
    "toward town trade traditional training travel treat treatment tree trial trip trouble true truth turn under "
    "understand unit until upon usually value various very victim view violence visit voice vote wait walk wall want "
    "watch water weapon wear week weight well west western what whatever when where whether which while white whole "
    "whom whose wide wife will wind window wish with within without woman wonder word work worker world worry would "
    "write writer wrong yard yeah year young yourself";

// Each rule turns a form that is not in vocabulary into a word that is. The two texts are built in
// step, with the same words and separators in the same places, and differ only in the misspellings
// and in some capitals.
struct Material {
    QStringList vocabulary;
    QList<WordReplacement> rules;
    QString text;       // 2,000 words with some misspellings
    QString cleanText;  // the same words spelt right
};

// Swaps the two letters at the middle: "about" has 5 letters, so i is 1 and the result is "aobut".
// The minimum of 4 letters keeps i at 1 or more, so the first letter stays in place. An empty
// result means no usable form, which also covers equal neighbours, as in "good".
QString transposed(const QString& w) {
    if (w.size() < 4) return {};
    const qsizetype i = w.size() / 2 - 1;
    QString m = w;
    std::swap(m[i], m[i + 1]);
    return m == w ? QString() : m;
}
// Removes the letter at index size / 2, so "about" loses index 2 and becomes "abut". Words under 5
// letters give an empty string, which the caller skips.
QString dropped(const QString& w) {
    if (w.size() < 5) return {};
    QString m = w;
    m.remove(w.size() / 2, 1);
    return m;
}
// Repeats the second letter, so "also" becomes "allso". Unlike a swap, this changes the word even
// when its letters are equal: "good" becomes "goood".
QString doubled(const QString& w) {
    if (w.size() < 4) return {};
    QString m = w;
    m.insert(1, w.at(1));
    return m;
}

// The static local is filled once, by the lambda, and later calls return the same object.
// References into it, such as the texts the benchmarks hold, stay valid while they run.
const Material& material() {
    static const Material m = [] {
        Material out;
        out.vocabulary = QString::fromLatin1(kWords).split(' ', Qt::SkipEmptyParts);
        const QSet<QString> real(out.vocabulary.begin(), out.vocabulary.end());
        QHash<QString, QStringList> misspellings;
        QSet<QString> used;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString& w : std::as_const(out.vocabulary)) {
            if (out.rules.size() >= 1000) break;
            QStringList forms;
            // Takes the first two usable forms in this order, so the doubled letter serves only
            // when an earlier form fails. "about" gives "aobut" and "abut"; "also" is too short to
            // drop a letter and gives "aslo" and "allso". A form that is itself a vocabulary word
            // is refused: "form" with its middle swapped is "from", and such a rule would spoil
            // correct text. A form already used by an earlier word is refused too, so no two rules
            // search for the same one.
            for (const QString& m : {transposed(w), dropped(w), doubled(w)})
                if (!m.isEmpty() && !real.contains(m) && !used.contains(m) && forms.size() < 2) forms << m;
            for (const QString& f : std::as_const(forms)) {
                // Checked again here because one word can add two rules: at 999 only its first
                // form is taken. A form cut off here is not entered in misspellings either, so
                // each misspelling put into the text has a rule.
                if (out.rules.size() >= 1000) break;
                used.insert(f);
                misspellings[w] << f;
                out.rules << WordReplacement::make(f, w, SpacingOption::keepSpaces, QStringLiteral("general"), now);
            }
        }
        // The fixed seed gives the same words, separators and misspellings on every run, so
        // timings can be compared between builds. Adding or reordering calls to rng changes the
        // text.
        QRandomGenerator rng(7);
        // Repeated entries act as weights: five of the nine are a plain space, and each of the
        // others comes up about once in nine words.
        const QStringList punctuation{" ", " ", " ", " ", " ", ", ", ". ", "? ", "\n"};
        for (int i = 0; i < 2000; ++i) {
            QString word = out.vocabulary.at(rng.bounded(int(out.vocabulary.size())));
            const QString glue = punctuation.at(rng.bounded(int(punctuation.size())));
            // Must come before the misspelling is chosen, while word is still the correct one.
            out.cleanText += word + glue;
            const QStringList forms = misspellings.value(word);
            // About 4 in 100 of the words that have rules are misspelt. Words without forms stop
            // at the first test and draw no number.
            if (!forms.isEmpty() && rng.bounded(100) < 4) word = forms.at(rng.bounded(int(forms.size())));
            if (i == 0 || glue.startsWith('.')) word[0] = word[0].toUpper();
            out.text += word + glue;
        }
        return out;
    }();
    return m;
}

// Members are built in the order declared: the folder first, then the settings stored in it, then
// the manager that is given their address. Another order would use a member before it exists.
struct ManagerRig {
    QTemporaryDir dir;
    Defaults defaults{dir.path()};
    DictionaryManager manager{&defaults};
    ManagerRig() { manager.setReplacements(material().rules); }
};
// Created on first use and never deleted, so its members are not torn down during static
// destruction, when the QCoreApplication in main is already gone.
ManagerRig& managerRig() {
    static ManagerRig* rig = new ManagerRig;
    return *rig;
}

void BM_ProcessText_2000Words_1000Rules(benchmark::State& state) {
    DictionaryManager& m = managerRig().manager;
    const QString& text = material().text;
    benchmark::DoNotOptimize(m.processText(text));  // the first call after a change builds the engine
    for (auto _ : state) benchmark::DoNotOptimize(m.processText(text));
    state.counters["rules"] = double(m.getEnabledCount());
    // Worked out after the timed loop, as a sign that rules really applied: zero would mean the
    // text came back as it was. The pieces line up by index because a replacement is a single word
    // without spaces. Words joined by a line break form one piece and count once, even if both
    // change.
    state.counters["changed_words"] = [&] {
        const QStringList a = m.processText(text).split(' '), b = text.split(' ');
        int n = 0;
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
        return double(n);
    }();
}
// In this unit the 1 ms goal reads as 1000.
BENCHMARK(BM_ProcessText_2000Words_1000Rules)->Unit(benchmark::kMicrosecond);

// The same words spelt right: every rule is looked for, none applies.
void BM_ProcessText_NothingToReplace(benchmark::State& state) {
    DictionaryManager& m = managerRig().manager;
    // Needed even though the manager is shared: if a filter runs this benchmark alone, no earlier
    // call has built the engine, and the build would fall into the timed loop.
    benchmark::DoNotOptimize(m.processText(material().cleanText));
    for (auto _ : state) benchmark::DoNotOptimize(m.processText(material().cleanText));
}
BENCHMARK(BM_ProcessText_NothingToReplace)->Unit(benchmark::kMicrosecond);

// What a rule change costs: the engine is built again on the next call.
void BM_BuildEngine_1000Rules(benchmark::State& state) {
    // The engine is a temporary, so each round times its destruction as well as its construction.
    for (auto _ : state) benchmark::DoNotOptimize(ReplacementEngine(material().rules));
}
BENCHMARK(BM_BuildEngine_1000Rules)->Unit(benchmark::kMillisecond);

// For comparison: a fresh pattern per term per call, as the plain algorithm does.
void BM_PlainPerTermPatterns(benchmark::State& state) {
    const QString& input = material().text;
    for (auto _ : state) {
        // Each round starts from the untouched input. Carrying the result over would leave later
        // rounds with the misspellings already replaced.
        QString text = input;
        // The rules run one after another, each over the whole text left by the one before, so the
        // cost grows with the number of terms times the length of the text.
        for (const WordReplacement& r : material().rules)
            for (const QString& term : r.searchTermsArray())
                text.replace(ReplacementEngine::patternFor(term, r.spacingOption), r.replacement);
        benchmark::DoNotOptimize(text);
    }
}
// The fixed count keeps this slow case short, instead of letting the library choose how many
// rounds to run.
BENCHMARK(BM_PlainPerTermPatterns)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops log messages, so that writing them neither adds to the timings nor mixes with the
    // results table.
    Log::setSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
