// The replacement engine: patterns by spacing option, templates, chaining in list
// order, Unicode, and the fast engine against a plain per-term reference on
// generated rules and texts.
#include "dictionary/DictionaryManager.h"
#include "dictionary/ReplacementEngine.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// terms may hold several alternatives separated by '|'. The enabled flag is set after make(),
// whose arguments here do not include it.
WordReplacement rule(const QString& terms, const QString& replacement, SpacingOption spacing = SpacingOption::keepSpaces,
                     bool enabled = true) {
    WordReplacement r = WordReplacement::make(terms, replacement, spacing, std::nullopt, QDateTime::currentDateTimeUtc());
    r.isEnabled = enabled;
    return r;
}

// The rules applied one term at a time, each compiled afresh and replacing every
// match over the whole text, as the plain algorithm does.
QString reference(const QList<WordReplacement>& rules, const QString& input) {
    // Takes its patterns from ReplacementEngine::patternFor, the engine's own function, so
    // comparing the two checks how patterns are applied, not whether they are right. The literal
    // expectations in the tables below cover the patterns.
    QString text = input;
    for (const WordReplacement& r : rules) {
        if (!r.isEnabled) continue;
        for (const QString& term : r.searchTermsArray()) {
            // An empty search text could match at every position, so such a term is left out.
            if (term.isEmpty()) continue;
            const QRegularExpression re = ReplacementEngine::patternFor(term, r.spacingOption);
            QString out;
            // copied marks the end of the last match in the old text. For "aa" to "b" in "aa aa
            // aaa", the matches are 0-2 and 3-5: the loop builds "b b", and the tail from 5 adds "
            // aaa".
            qsizetype copied = 0;
            auto it = re.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                out += QStringView(text).mid(copied, m.capturedStart() - copied);
                // The template, read plainly.
                const QString& t = r.replacement;
                for (qsizetype i = 0; i < t.size(); ++i) {
                    // A backslash makes the next character literal, whatever it is. The bounds
                    // check leaves a backslash at the very end as ordinary text.
                    if (t[i] == u'\\' && i + 1 < t.size()) out += t[++i];
                    else if (t[i] == u'$' && i + 1 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9') {
                        // Only $0 yields text, namely the whole match including any trimmed
                        // whitespace; $1 to $9 are consumed and yield nothing. One digit is read,
                        // so "$01" gives "word1" for the match "word". The braces tie the final
                        // else to the outer test; without them ordinary characters would be
                        // dropped.
                        if (t[++i] == u'0') out += m.captured(0);
                    } else out += t[i];
                }
                copied = m.capturedEnd();
            }
            out += QStringView(text).mid(copied);
            // Assigned only once all matches are done, because the match positions refer to the
            // old text. The next term, of this rule or a later one, then searches the new text.
            text = out;
        }
    }
    return text;
}
}  // namespace

class TestReplacementEngine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before spacingOptions() and runs that once per row. Values are streamed
    // in column order and must have the column's type, hence the int() casts of the spacing
    // options.
    void spacingOptions_data() {
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const int keep = int(SpacingOption::keepSpaces), left = int(SpacingOption::trimLeft),
                  right = int(SpacingOption::trimRight), both = int(SpacingOption::trimBoth);
        QTest::newRow("trimBoth") << "underscore" << "_" << both << "hello underscore there" << "hello_there";
        QTest::newRow("trimLeft") << "underscore" << "_" << left << "hello underscore there" << "hello_ there";
        QTest::newRow("trimRight") << "underscore" << "_" << right << "hello underscore there" << "hello _there";
        QTest::newRow("keep") << "underscore" << "_" << keep << "hello underscore there" << "hello _ there";
        QTest::newRow("trimLeft takes a line break") << "period" << "." << left << "end.\nperiod" << "end..";
        // Whitespace is taken as a whole run, mixed kinds included: " \t " before the x and "\n\n
        // " after it both vanish, leaving "a-b".
        QTest::newRow("trimBoth takes every run, greedily") << "x" << "-" << both << "a \t x\n\n b" << "a-b";
        QTest::newRow("keep: whole words only") << "gonna" << "going to" << keep << "GONNA gonnabe begonna gonna"
                                                << "going to gonnabe begonna going to";
        QTest::newRow("second term of a rule") << "gonna|gona" << "going to" << keep << "I gona go" << "I going to go";
        // Unescaped, the dot would match any character and "cxa" would be replaced as well.
        QTest::newRow("regex characters are literal") << "c.a" << "X" << keep << "cxa c.a" << "cxa X";
        // A word boundary needs a word character on one side. After the dot of "Dr." only "Smith"
        // supplies one; a space or the end of the text does not.
        QTest::newRow("Dr. needs a word after it") << "Dr." << "Doctor" << keep << "Dr.Smith, Dr. Jones, Dr."
                                                   << "DoctorSmith, Dr. Jones, Dr.";
        QTest::newRow("matches do not overlap") << "aa" << "b" << keep << "aa aa aaa" << "b b aaa";
        // The first match takes " x " with the space between the two, so the second begins
        // directly at its x. Zero spaces must therefore be allowed, and each match leaves its own
        // dash.
        QTest::newRow("adjacent trimBoth matches") << "x" << "-" << both << "a x x b" << "a--b";
        QTest::newRow("after an emoji") << "teh" << "the" << keep << "😀 teh 😀teh" << "😀 the 😀the";
        QTest::newRow("accented letters are word characters") << "cafe" << "coffee" << keep << "café cafe"
                                                              << "café coffee";
        QTest::newRow("carriage return and line feed") << "x" << "y" << both << "a\r\nx\r\nb" << "ayb";
        QTest::newRow("Unicode case folding") << "σοφία" << "wisdom" << keep << "ΣΟΦΊΑ σοφία" << "wisdom wisdom";
        QTest::newRow("no-break space is whitespace") << "x" << "-" << left << "a\u00A0x" << "a-";
    }
    void spacingOptions() {
        QFETCH(QString, terms);
        QFETCH(QString, replacement);
        QFETCH(int, spacing);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QList<WordReplacement> rules{rule(terms, replacement, SpacingOption(spacing))};
        QCOMPARE(ReplacementEngine(rules).apply(input), expected);
        // The reference is held to the same literal result, so it has proved itself on known cases
        // before the generated test uses it as the measure.
        QCOMPARE(reference(rules, input), expected);
    }

    // The literals are C++-escaped: "100\\$" is the template 100\$, and "x\\\\y" is x\\y, which
    // comes out as x\y.
    void templates_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("expected");  // for "a  word  b" with the term "word"
        const int keep = int(SpacingOption::keepSpaces), both = int(SpacingOption::trimBoth);
        QTest::newRow("dollar without digit") << "US$" << keep << "a  US$  b";
        QTest::newRow("escaped dollar") << "100\\$" << keep << "a  100$  b";
        QTest::newRow("escaped backslash") << "x\\\\y" << keep << "a  x\\y  b";
        // With trimBoth the match is "  word  ", so $0 puts back the very spaces that the option
        // would otherwise remove.
        QTest::newRow("whole match with spaces") << "[$0]" << both << "a[  word  ]b";
        QTest::newRow("missing group is empty") << "<$1>" << keep << "a  <>  b";
        QTest::newRow("one digit per reference") << "$01" << keep << "a  word1  b";
        QTest::newRow("trailing backslash stays") << "end\\" << keep << "a  end\\  b";
        // QString::replace would read \1 as a capture reference. Here the backslash merely makes
        // the 1 literal, so a template cannot be handed to that function unconverted.
        QTest::newRow("Qt's own syntax is plain text") << "\\1&" << keep << "a  1&  b";
    }
    void templates() {
        QFETCH(QString, replacement);
        QFETCH(int, spacing);
        QFETCH(QString, expected);
        const QList<WordReplacement> rules{rule("word", replacement, SpacingOption(spacing))};
        QCOMPARE(ReplacementEngine(rules).apply("a  word  b"), expected);
        QCOMPARE(reference(rules, "a  word  b"), expected);
    }

    void rulesChainInListOrder_data() {
        QTest::addColumn<QList<WordReplacement>>("rules");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const WordReplacement teh = rule("teh", "the"), the = rule("the", "a");
        // The same two rules in both orders: "teh" becomes "the" and then "a". Reversed, the rule
        // for "the" finds nothing in "teh", and the "the" made afterwards stays.
        QTest::newRow("teh then the") << QList<WordReplacement>{teh, the} << "teh" << "a";
        QTest::newRow("the then teh") << QList<WordReplacement>{the, teh} << "teh" << "the";
        QTest::newRow("a later rule sees an earlier insertion far from any term")
            << QList<WordReplacement>{rule("btw", "by the way"), rule("way", "road")} << "ok btw ok" << "ok by the road ok";
        QTest::newRow("a later term of the same rule sees the first one's output")
            << QList<WordReplacement>{rule("x|ab", "ab")} << "x" << "ab";
        // In "xcat cat" only the second cat is a whole word at first. After the first rule the
        // text is "x cat cat", and both match.
        QTest::newRow("an insertion makes a word boundary")
            << QList<WordReplacement>{rule("xcat", "x cat"), rule("cat", "dog")} << "xcat cat" << "x dog dog";
        QTest::newRow("an insertion destroys a later match")
            << QList<WordReplacement>{rule("big", "bigcat"), rule("cat", "dog")} << "big cat" << "bigcat dog";
        QTest::newRow("disabled rules do nothing")
            << QList<WordReplacement>{rule("teh", "the", SpacingOption::keepSpaces, false)} << "teh" << "teh";
        // The middle term is a blank. Only a and b are replaced and the spaces survive, so it is
        // not applied as a search for a space.
        QTest::newRow("an empty term is skipped") << QList<WordReplacement>{rule("a| |b", "z")} << "a b c" << "z z c";
    }
    void rulesChainInListOrder() {
        QFETCH(QList<WordReplacement>, rules);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ReplacementEngine(rules).apply(input), expected);
        QCOMPARE(reference(rules, input), expected);
    }

    void theManagerAppliesItsSwitchAndRules() {
        TestEnvironment env;
        LogCapture logs;
        DictionaryManager m(env.defaults.get(), &env.clock);
        m.addReplacement("gonna", "going to");
        QCOMPARE(m.processText("GONNA gonnabe"), QString("going to gonnabe"));
        m.addReplacement("going to", "gt");  // a rule change reaches the next call
        QCOMPARE(m.processText("gonna"), QString("gt"));
        // Hands the manager its own rules back with the global switch off. The rules are still
        // there, yet the text must pass through unchanged.
        m.setReplacementsFromAPI(m.replacements(), false);
        QCOMPARE(m.processText("gonna"), QString("gonna"));
    }

    // The fast engine and the plain algorithm agree on generated rules and texts
    // that are built to meet: shared words, terms inside words, inserted terms,
    // whitespace runs, case changes, punctuation and a few non-ASCII letters.
    void agreesWithThePlainAlgorithm() {
        // The fixed seed lets a given build repeat the same cases. The lambdas below share this
        // generator by reference, so adding or removing one draw changes every case after it.
        QRandomGenerator rng(20240601);
        // The words are chosen to collide: some lie inside others (cat, cats; co, op, coop), some
        // end in a non-word character (Dr., US$), and some differ only by case folding, such as ſ
        // and s.
        const QStringList words{"the", "teh", "cat", "cats", "a", "an", "dog", "do", "go", "gonna", "na",
                                "Dr.", "e.g.", "x-ray", "naïve", "ΣΟΦΙΑ", "σοφια", "co", "op", "coop",
                                "US$", "_", "it's", "😀", "über", "Über", "ſ", "s"};
        // The empty glue runs two words together, which places terms inside longer words or forms
        // new ones, such as "co" and "op" giving "coop".
        const QStringList glue{" ", "  ", "\n", "\t", "", ", ", ". ", "-", "\r\n", "\u00A0"};
        const QStringList templates{"$0", "[$0]", "\\$", "X", "", " ", "the", "cat dog", "a$1b", "\\\\", "go go"};
        auto pick = [&rng](const QStringList& l) { return l.at(rng.bounded(int(l.size()))); };
        // Flips about a third of the UTF-16 units. The two halves of the emoji have no case
        // mapping of their own, so the pair stays intact.
        auto randomCase = [&rng](QString s) {
            for (QChar& c : s)
                if (rng.bounded(3) == 0) c = c.isUpper() ? c.toLower() : c.toUpper();
            return s;
        };
        int differing = 0, changed = 0;
        for (int round = 0; round < 1500; ++round) {
            QList<WordReplacement> rules;
            const int ruleCount = 1 + rng.bounded(6);
            for (int r = 0; r < ruleCount; ++r) {
                QStringList terms;
                const int termCount = 1 + rng.bounded(3);
                for (int t = 0; t < termCount; ++t) {
                    QString term = pick(words);
                    if (rng.bounded(4) == 0) term += pick({" ", "-"}) + pick(words);
                    terms << term;
                }
                QString replacement = pick(templates);
                if (rng.bounded(3) == 0) replacement = pick(words) + pick(glue) + pick(words);
                // The cast relies on the four spacing options having the values 0 to 3. One rule
                // in eight is switched off on average.
                rules << rule(terms.join('|'), replacement, SpacingOption(rng.bounded(4)), rng.bounded(8) != 0);
            }
            QString text;
            // The length runs from 0 to 24 words, so empty texts are tried too.
            const int length = rng.bounded(25);
            for (int w = 0; w < length; ++w) text += randomCase(pick(words)) + pick(glue);
            const QString expected = reference(rules, text);
            const QString got = ReplacementEngine(rules).apply(text);
            if (expected != text) ++changed;
            // The short circuit counts every difference but describes just the first three, which
            // keeps a broad failure readable. The loop goes on, and the verdict falls after it.
            if (got != expected && ++differing <= 3) {
                QStringList description;
                for (const WordReplacement& r : rules)
                    description << QString("'%1'->'%2' %3%4").arg(r.searchTerms, r.replacement,
                                                                 SpacingOptions::rawValue(r.spacingOption),
                                                                 r.isEnabled ? "" : " (off)");
                qWarning("rules %s\ntext     '%s'\nexpected '%s'\ngot      '%s'", qPrintable(description.join(", ")),
                         qPrintable(text), qPrintable(expected), qPrintable(got));
            }
        }
        QCOMPARE(differing, 0);
        // Guards against an empty success: if the rules hardly ever matched, both algorithms would
        // agree by returning the input. More than 500 of the 1500 rounds must change their text.
        QVERIFY2(changed > 500, "the generated cases rarely replace anything");
    }

    void aTermThatMakesNoPatternIsSkippedWithALogLine() {
        LogCapture logs;
        const QString broken = QString(QChar(0xD800)) + "x";  // half of a surrogate pair
        // The broken term stands first in its rule, so "ok" shows that skipping one term leaves
        // the others of that rule working.
        const ReplacementEngine engine({rule(broken + "|ok", "fine")});
        QVERIFY(logs.lines().isEmpty());  // nothing is compiled before a term occurs
        QCOMPARE(engine.apply("ok"), QString("fine"));
        QVERIFY(logs.lines().isEmpty());
        // A text that is no valid UTF-16 matches no pattern at all, as with the plain algorithm.
        QCOMPARE(engine.apply("ok " + broken), QString("ok " + broken));
        // Now the broken term does occur in the text, so its pattern is compiled and fails. The
        // check ends at the colon because the regex library's own message follows.
        QVERIFY(logs.anyStartsWith("❌ Regex error for term '" + broken + "': "));
    }

    void aLongTextWithManyRules() {
        // Every rule occurs, several times, far apart: positions must follow each edit.
        QList<WordReplacement> rules;
        QString text;
        // Rule i turns wi into "<i w(i+1)>", so each rule feeds the next: w0 becomes "<0 w1>",
        // then "<0 <1 w2>>". Rule 0 has 3 matches, rule 1 has 6 and rule 199 has 600. The chain
        // ends at w200, which has no rule.
        for (int i = 0; i < 200; ++i) rules << rule(QString("w%1").arg(i), QString("<%1 w%2>").arg(i).arg(i + 1));
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 200; ++i) text += QString("w%1 filler text, ").arg((i * 37) % 200);
        // 37 and 200 share no factor, so (i * 37) % 200 yields every number once per pass in
        // scattered order. The result is too long to spell out, so the reference alone supplies
        // it.
        QCOMPARE(ReplacementEngine(rules).apply(text), reference(rules, text));
    }
};

WT_TEST(TestReplacementEngine)
#include "TestReplacementEngine.moc"
