/*
 * Checks the X11 keyboard code from fixed keycode tables through event translation to the notes
 * kept about synthetic keys. The translation tests feed a compact key script to one translator and
 * compare the short texts that describe() makes of its events. The tests of notes drive time with
 * ManualClock, so lapses of a minute need no waiting. One test points DISPLAY at nothing and
 * expects the key source, the hot keys and the synthesizer to report failure or do nothing.
 */
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/X11GlobalHotKeys.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// "38:0 39:1" → pairs of X keycode and program code.
QList<QPair<int, int>> pairs(const QString& text) {
    // An item without a colon would read as code 0, which is a real code here (keycode 38), so the
    // tables must spell out both numbers.
    QList<QPair<int, int>> out;
    for (const QString& item : text.split(' ', Qt::SkipEmptyParts))
        out << qMakePair(item.section(':', 0, 0).toInt(), item.section(':', 1, 1).toInt());
    return out;
}

// Names come out in this fixed order whatever order the keys went down in, so Control pressed
// after fn still reads "control+fn". No bits at all give an empty text, which describe() shows as
// [].
QString flagNames(std::uint64_t flags) {
    QStringList names;
    if (flags & KeyEvent::kShift) names << "shift";
    if (flags & KeyEvent::kControl) names << "control";
    if (flags & KeyEvent::kOption) names << "option";
    if (flags & KeyEvent::kCommand) names << "command";
    if (flags & KeyEvent::kFunction) names << "fn";
    // A bit outside the five known ones shows up as "other", so it fails a comparison instead of
    // passing unseen.
    if (flags & ~(KeyEvent::kShift | KeyEvent::kControl | KeyEvent::kOption | KeyEvent::kCommand | KeyEvent::kFunction))
        names << "other";
    return names.join('+');
}

// "flags 58 [option]", "down 13 [shift] repeat".
QString describe(const KeyEvent& e) {
    const char* type = e.type == KeyEvent::Type::keyDown ? "down" : e.type == KeyEvent::Type::keyUp ? "up" : "flags";
    QString text = QString("%1 %2 [%3]").arg(type).arg(e.keyCode).arg(flagNames(e.flags));
    if (e.autoRepeat) text += " repeat";
    return text;
}

// Restores an environment variable when the scope ends.
class EnvironmentOverride {
public:
    // The old value is saved by the member initialisers, before the body changes the variable. A
    // null value unsets it. Only the pointer to the name is kept, so that text must outlive this
    // object.
    EnvironmentOverride(const char* name, const QByteArray* value) : name_(name), saved_(qgetenv(name)),
                                                                     wasSet_(qEnvironmentVariableIsSet(name)) {
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    ~EnvironmentOverride() {
        // wasSet_ tells a variable that was absent from one that was set but empty, which saved_
        // alone cannot.
        if (wasSet_) qputenv(name_, saved_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
};
}  // namespace

class TestX11KeyCodes : public QObject {
    Q_OBJECT
private slots:
    void everyKeycodeRoundTrips() {
        QSet<std::uint16_t> seen;
        // X keycodes start at 8 and fit one byte, so this walks all 248 of them.
        for (int x = 8; x < 256; ++x) {
            const std::uint16_t code = X11KeyCodes::programCode(static_cast<std::uint8_t>(x));
            // Two keycodes sharing a code would leave xKeycode() without a single answer for the
            // way back.
            QVERIFY2(!seen.contains(code), qPrintable(QString("program code %1 twice").arg(code)));
            seen.insert(code);
            QCOMPARE(X11KeyCodes::xKeycode(code), std::optional<std::uint8_t>(x));
        }
    }

    // Each row holds pairs of X keycode and program code, checked in both directions: "133:55"
    // means 133 gives 55 and 55 gives 133 again.
    void physicalKeysHaveTheirCodes_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("Super_L is left Command") << "133:55";
        QTest::newRow("Super_R is right Command") << "134:54";
        QTest::newRow("Shift_L is left Shift") << "50:56";
        QTest::newRow("Shift_R is right Shift") << "62:60";
        QTest::newRow("Alt_L is left Option") << "64:58";
        QTest::newRow("Alt_R is right Option") << "108:61";
        QTest::newRow("Control_L is left Control") << "37:59";
        QTest::newRow("Control_R is right Control") << "105:62";
        QTest::newRow("Caps Lock") << "66:57";
        QTest::newRow("letters") << "38:0 39:1 40:2 41:3 43:4 42:5 52:6 53:7 54:8 55:9 56:11 24:12 25:13 26:14 27:15 "
                                    "29:16 28:17 32:31 30:32 31:34 33:35 46:37 44:38 45:40 57:45 58:46";
        QTest::newRow("digit row") << "10:18 11:19 12:20 13:21 14:23 15:22 16:26 17:28 18:25 19:29";
        QTest::newRow("punctuation") << "21:24 20:27 35:30 34:33 48:39 47:41 51:42 59:43 61:44 60:47 49:50";
        QTest::newRow("Return Tab Space BackSpace Escape") << "36:36 23:48 65:49 22:51 9:53";
        QTest::newRow("arrows") << "113:123 114:124 116:125 111:126";
        QTest::newRow("Home End PageUp PageDown Delete") << "110:115 115:119 112:116 117:121 119:117";
        QTest::newRow("F1 to F12") << "67:122 68:120 69:99 70:118 71:96 72:97 73:98 74:100 75:101 76:109 95:103 96:111";
    }
    void physicalKeysHaveTheirCodes() {
        QFETCH(QString, table);
        for (const auto& [x, code] : pairs(table)) {
            QCOMPARE(int(X11KeyCodes::programCode(static_cast<std::uint8_t>(x))), code);
            QCOMPARE(X11KeyCodes::xKeycode(static_cast<std::uint16_t>(code)), std::optional<std::uint8_t>(x));
        }
    }

    void codesWithoutAKey_data() {
        QTest::addColumn<int>("programCode");
        // 63 goes to whichever keycode setFunctionKeycode() names (105 or 93 in the translation
        // rows), so no fixed table can turn it back.
        QTest::newRow("the function key depends on the keymap") << 63;
        QTest::newRow("unused ANSI code") << 52;
        // Keycode 38 already has code 0; accepting its unmapped form too would give one key two
        // codes.
        QTest::newRow("unmapped form of a mapped keycode") << int(X11KeyCodes::kUnmappedBase + 38);
        QTest::newRow("unmapped form below the first keycode") << int(X11KeyCodes::kUnmappedBase + 3);
        // The offset 256 does not fit a byte: cut down to 8 bits it would pass for keycode 0.
        QTest::newRow("beyond every keycode") << int(X11KeyCodes::kUnmappedBase + 256);
    }
    void codesWithoutAKey() {
        QFETCH(int, programCode);
        QCOMPARE(X11KeyCodes::xKeycode(static_cast<std::uint16_t>(programCode)), std::nullopt);
    }

    void unmappedKeycodesStayApart() {
        // The first and last keycodes and one between them. An unmapped keycode is kept as an
        // offset from the base: the translation rows expect 93 as 4189, that is 4096 + 93.
        for (int x : {8, 93, 255}) {
            const std::uint16_t code = X11KeyCodes::programCode(static_cast<std::uint8_t>(x));
            QCOMPARE(int(code), int(X11KeyCodes::kUnmappedBase) + x);
        }
    }

    void translation_data() {
        QTest::addColumn<int>("functionKeycode");
        QTest::addColumn<QString>("keys");  // "+64" press, "-64" release, "*38" press flagged as repeat
        QTest::addColumn<QStringList>("expected");
        // Option must survive the release of the right key because 64 is still down; it goes with
        // the last of the two.
        QTest::newRow("left and right Option apart, family bit while either is down")
            << 105 << "+64 +108 -108 -64"
            << QStringList{"flags 58 [option]", "flags 61 [option]", "flags 61 [option]", "flags 58 []"};
        QTest::newRow("releasing left Super while right is down keeps Command")
            << 105 << "+134 +133 -133 -134"
            << QStringList{"flags 54 [command]", "flags 55 [command]", "flags 55 [command]", "flags 54 []"};
        QTest::newRow("a letter under Shift is a key down with the Shift bit")
            << 105 << "+50 +25 -25 -50"
            << QStringList{"flags 56 [shift]", "down 13 [shift]", "up 13 [shift]", "flags 56 []"};
        // Keycode 105 is itself the function keycode here, so it gives 63 and the fn bit, not 62
        // and Control. Control then comes from 37 alone and goes with it while fn stays.
        QTest::newRow("right Control is the function key without an fn key")
            << 105 << "+105 +37 -37 -105"
            << QStringList{"flags 63 [fn]", "flags 59 [control+fn]", "flags 59 [fn]", "flags 63 []"};
        QTest::newRow("with an fn key right Control is Control")
            << 93 << "+105 +93 -93 -105"
            << QStringList{"flags 62 [control]", "flags 63 [control+fn]", "flags 63 [control]", "flags 62 []"};
        // The second press without a release between is the repeat. After the release the key
        // counts as up, so the next press is a fresh one.
        QTest::newRow("a held key's second press repeats")
            << 105 << "+38 +38 -38 +38"
            << QStringList{"down 0 []", "down 0 [] repeat", "up 0 []", "down 0 []"};
        QTest::newRow("the raw repeat flag is honoured") << 105 << "*38" << QStringList{"down 0 [] repeat"};
        QTest::newRow("Caps Lock changes flags without a family bit")
            << 105 << "+66 -66" << QStringList{"flags 57 []", "flags 57 []"};
        QTest::newRow("releasing a key never seen down") << 105 << "-133 -9"
                                                         << QStringList{"flags 55 []", "up 53 []"};
        QTest::newRow("an unmapped key") << 105 << "+93 -93" << QStringList{"down 4189 []", "up 4189 []"};
    }
    void translation() {
        QFETCH(int, functionKeycode);
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        // One translator serves the whole script, because the flags and repeats of a step depend
        // on the keys left down by earlier ones.
        X11KeyTranslator translator;
        translator.setFunctionKeycode(static_cast<std::uint8_t>(functionKeycode));
        QStringList seen;
        for (const QString& key : keys.split(' ')) {
            const auto keycode = static_cast<std::uint8_t>(key.mid(1).toInt());
            seen << describe(translator.translate(keycode, key[0] != '-', key[0] == '*'));
        }
        QCOMPARE(seen, expected);
    }

    void keysDownAtTheStartCount() {
        X11KeyTranslator translator;
        std::bitset<256> down;
        down.set(134);
        translator.reset(down);
        QCOMPARE(describe(translator.translate(25, true, false)), QString("down 13 [command]"));
        // Releasing it clears Command, so a key taken over by reset() is tracked like one whose
        // press was seen.
        QCOMPARE(describe(translator.translate(134, false, false)), QString("flags 54 []"));
    }

    // Printable Latin-1 characters are their own keysyms; from 0x100 up the keysym is 0x1000000
    // plus the code point, so 0x2013 becomes 0x1002013. A result of 0 means there is no keysym to
    // type.
    void keysymsForCodePoints_data() {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<uint>("keysym");
        QTest::newRow("ASCII letter") << uint('a') << 0x61u;
        QTest::newRow("space") << uint(' ') << 0x20u;
        QTest::newRow("tilde") << uint('~') << 0x7Eu;
        QTest::newRow("no-break space") << 0xA0u << 0xA0u;
        QTest::newRow("u umlaut") << 0xFCu << 0xFCu;
        QTest::newRow("y diaeresis, last of Latin-1") << 0xFFu << 0xFFu;
        QTest::newRow("A macron, first beyond Latin-1") << 0x100u << 0x1000100u;
        QTest::newRow("en dash") << 0x2013u << 0x1002013u;
        QTest::newRow("CJK") << 0x65E5u << 0x10065E5u;
        QTest::newRow("emoji outside the basic plane") << 0x1F600u << 0x101F600u;
        QTest::newRow("control character") << 0x01u << 0u;
        QTest::newRow("delete") << 0x7Fu << 0u;
        QTest::newRow("C1 control") << 0x85u << 0u;
        QTest::newRow("lone surrogate") << 0xD83Du << 0u;
        QTest::newRow("beyond Unicode") << 0x110000u << 0u;
    }
    void keysymsForCodePoints() {
        QFETCH(uint, codePoint);
        QFETCH(uint, keysym);
        QCOMPARE(uint(XTestInputSynthesizer::keysymFor(char32_t(codePoint))), keysym);
    }

    void withoutADisplayNothingStartsOrCrashes_data() {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("unset");
        QTest::newRow("no DISPLAY") << QByteArray() << true;
        QTest::newRow("a display nobody serves") << QByteArray(":4093") << false;
    }
    void withoutADisplayNothingStartsOrCrashes() {
        QFETCH(QByteArray, display);
        QFETCH(bool, unset);
        // Declared first so that it is destroyed last: the objects below must not outlive the
        // changed DISPLAY.
        EnvironmentOverride env("DISPLAY", unset ? nullptr : &display);
        ManualClock clock;
        SyntheticKeyMarks marks(clock);
        X11KeyEventSource source(marks);
        QVERIFY(!source.isTrusted());
        QVERIFY(!source.start([](const KeyEvent&) { return false; }));
        source.stop();
        QCOMPARE(source.functionKeyDescription(), QString("Right Control"));

        X11GlobalHotKeys hotKeys;
        // Key 13 has a keycode, so only the display is lacking; 63 has none, and that is reported
        // as an unknown key even though the display is lacking too.
        QCOMPARE(hotKeys.registerHotKey(1, 13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift),
                 X11GlobalHotKeys::kNoDisplay);
        QCOMPARE(hotKeys.registerHotKey(2, 63, 0), X11GlobalHotKeys::kUnknownKey);
        hotKeys.unregisterHotKey(1);

        XTestInputSynthesizer synthesizer(marks);
        // A note for an event never sent would wait to claim a real press of the same key, so
        // failed posting must leave none.
        synthesizer.postKey(8, true);
        synthesizer.typeText("x");
        QCOMPARE(marks.size(), std::size_t(0));  // nothing was sent
    }
};

class TestSyntheticKeyMarks : public QObject {
    Q_OBJECT
private slots:
    // Notes are counted, not merged: two presses and one release of key 54 allow exactly two press
    // claims and one release claim. A claim that fails takes nothing away.
    void eachNoteIsClaimedOnce() {
        ManualClock clock;
        SyntheticKeyMarks marks(clock);
        marks.record(54, true);
        marks.record(54, true);
        marks.record(54, false);
        QVERIFY(!marks.consume(55, true));  // another key
        QVERIFY(marks.consume(54, false));
        QVERIFY(!marks.consume(54, false));  // a release is not a press
        QVERIFY(marks.consume(54, true));
        QVERIFY(marks.consume(54, true));
        QVERIFY(!marks.consume(54, true));
        QCOMPARE(marks.size(), std::size_t(0));
    }

    // A note lapses once the reader has read through a moment kFreshMs after it,
    // however long the reader took to get there; without a reader, after kAbandonMs.
    void notesLapse_data() {
        QTest::addColumn<int>("ageMs");       // when the event is read, after the note
        QTest::addColumn<int>("readAfterMs");  // a read that emptied the queue, after the note; -1 none
        QTest::addColumn<bool>("claimed");
        QTest::newRow("at once") << 0 << -1 << true;
        QTest::newRow("a reader held up for seconds") << 5000 << -1 << true;
        // The limit itself still counts: a read through 1000 ms after the note keeps it, one
        // through 1001 ms drops it, although the event comes at 1500 ms in both rows.
        QTest::newRow("read through just within a second") << 1500 << 1000 << true;
        QTest::newRow("read through just past a second") << 1500 << 1001 << false;
        QTest::newRow("a read begun before the note") << 5000 << -200 << true;
        QTest::newRow("no reader, just within the limit") << 60000 << -1 << true;
        QTest::newRow("no reader, past the limit") << 60001 << -1 << false;
    }
    void notesLapse() {
        QFETCH(int, ageMs);
        QFETCH(int, readAfterMs);
        QFETCH(bool, claimed);
        ManualClock clock;
        clock.advance(10000);
        SyntheticKeyMarks marks(clock);
        const std::int64_t notedMs = clock.monotonicMs();
        marks.record(38, true);
        clock.advance(ageMs);
        if (readAfterMs != -1) marks.readThrough(notedMs + readAfterMs);
        QCOMPARE(marks.consume(38, true), claimed);
        QCOMPARE(marks.size(), std::size_t(0));  // claimed or dropped
    }

    void lapsedNotesAreDroppedWhenNew() {
        ManualClock clock;
        SyntheticKeyMarks marks(clock);
        for (int i = 0; i < 100; ++i) marks.record(38, true);
        clock.advance(1500);
        marks.record(39, true);
        QCOMPARE(marks.size(), std::size_t(101));  // nobody has read yet
        // The hundred notes for 38 are now 1500 ms behind the read and go; the one for 39 was made
        // at this very moment and stays.
        marks.readThrough(clock.monotonicMs());
        QCOMPARE(marks.size(), std::size_t(1));
        marks.readThrough(clock.monotonicMs() - 5000);  // an older read changes nothing
        QCOMPARE(marks.size(), std::size_t(1));
        QVERIFY(!marks.consume(38, true));
        QVERIFY(marks.consume(39, true));
        for (int i = 0; i < 100; ++i) marks.record(40, true);
        clock.advance(SyntheticKeyMarks::kAbandonMs + 1);
        // With no read reported, record() itself drops what has passed kAbandonMs, so the notes
        // cannot pile up without a reader.
        marks.record(41, true);
        QCOMPARE(marks.size(), std::size_t(1));
    }

    void postersOnWorkersAndClaimsOnMain() {
        ManualClock clock;
        SyntheticKeyMarks marks(clock);
        constexpr int kThreads = 4;
        constexpr int kEach = 2000;
        std::atomic<bool> go{false};
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run; the rest
            // is by reference and lasts until the joins below.
            posters.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kEach; ++i) marks.record(static_cast<std::uint8_t>(10 + t), i % 2 == 0);
            });
        }
        go = true;
        int claimed = 0;
        while (claimed < kThreads * kEach) {
            for (int t = 0; t < kThreads; ++t)
                for (bool pressed : {true, false})
                    if (marks.consume(static_cast<std::uint8_t>(10 + t), pressed)) ++claimed;
        }
        for (auto& poster : posters) poster.join();
        // The loop ends only at 8000 or more, so no note was lost; a note claimed twice could
        // carry the count past that.
        QCOMPARE(claimed, kThreads * kEach);
        QCOMPARE(marks.size(), std::size_t(0));
    }
};

WT_TEST(TestX11KeyCodes)
WT_TEST(TestSyntheticKeyMarks)
#include "TestX11KeyCodes.moc"
