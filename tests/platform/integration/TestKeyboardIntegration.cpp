#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11GlobalHotKeys.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "support/EventDrain.h"
#include "support/OtherXClient.h"
#include "support/TestRegistry.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
constexpr std::uint8_t kF12 = 96;          // the end-of-sequence key
constexpr std::uint8_t kSpareKeycode = 93;  // empty in the default keymap
constexpr std::uint32_t kFnKeysym = 0x100811D0;


// A fast server auto-repeat for the scope, so a held key repeats within a short wait.
struct FastAutoRepeat {
    FastAutoRepeat() { QProcess::execute("xset", {"r", "rate", "100", "40"}); }
    ~FastAutoRepeat() { QProcess::execute("xset", {"r", "rate"}); }  // back to the server's default
};

QString flagNames(std::uint64_t flags) {
    QStringList names;
    if (flags & KeyEvent::kShift) names << "shift";
    if (flags & KeyEvent::kControl) names << "control";
    if (flags & KeyEvent::kOption) names << "option";
    if (flags & KeyEvent::kCommand) names << "command";
    if (flags & KeyEvent::kFunction) names << "fn";
    return names.join('+');
}

// "flags 58 [option]", "down 8 [control] internal".
QString describe(const KeyEvent& e) {
    const char* type = e.type == KeyEvent::Type::keyDown ? "down" : e.type == KeyEvent::Type::keyUp ? "up" : "flags";
    QString text = QString("%1 %2 [%3]").arg(type).arg(e.keyCode).arg(flagNames(e.flags));
    if (e.autoRepeat) text += " repeat";
    if (e.internal) text += " internal";
    return text;
}

// Watches with the real source; a press and release of F12 from the other client
// closes each sequence, so the test knows everything before it has arrived.
class Watch {
public:
    explicit Watch(SyntheticKeyMarks& marks) : source(marks) {}
    bool start() {
        return source.start([this](const KeyEvent& e) {
            seen << describe(e);
            return false;
        });
    }
    // Events up to the end marker, which is dropped; empty when it did not come.
    // Keys posted on another connection may reach the server after the marker, so
    // `before` events are awaited first.
    QStringList until(OtherXClient& other, int before = 0) {
        if (!QTest::qWaitFor([&] { return seen.size() >= before; }, 10000)) return {"(too few)"};
        other.keys(QString("+%1 -%1").arg(kF12));
        const QString end = QString("up %1 []").arg(111);
        if (!QTest::qWaitFor([&] { return !seen.isEmpty() && seen.last() == end; }, 10000)) return {"(no end)"};
        QStringList events = seen;
        events.removeLast();
        events.removeLast();
        seen.clear();
        return events;
    }

    X11KeyEventSource source;
    QStringList seen;
};

// How the window that reads the typed keys keeps up.
enum class Reader {
    keepsUp,
    cpusBusy,  // competing with busy loops on every core
    stalled,   // reads nothing until a pressed spare keycode is given a new character, or 2 s
};

// Busy loops on every core for the scope (each ends by itself after a minute at most).
class CpuHog {
public:
    CpuHog() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start("timeout", {"60", "yes"});
            if (process->waitForStarted()) processes_.push_back(std::move(process));
        }
    }
    // SIGTERM, which `timeout` passes on to its loop; a SIGKILL would end `timeout`
    // alone and leave the loop running for good.
    ~CpuHog() {
        for (auto& process : processes_) process->terminate();
        for (auto& process : processes_)
            if (!process->waitForFinished(5000)) process->kill();
    }
    bool running() const { return !processes_.empty(); }

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Blocks this thread's event handling until one of `spares`, once given a character,
// carries another one; polled on a connection of its own.
bool stallUntilRemap(const QList<int>& spares) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const testing_support::ScopeExit disconnect([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c)) return false;
    const int first = spares.first();
    const int count = spares.last() - first + 1;
    std::vector<xcb_keysym_t> seen(static_cast<std::size_t>(count), 0);
    QDeadlineTimer end(2000);
    while (!end.hasExpired()) {
        auto* mapping = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
            nullptr);
        if (!mapping) return false;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int per = mapping->keysyms_per_keycode;
        bool remapped = false;
        for (int keycode : spares) {
            const auto i = static_cast<std::size_t>(keycode - first);
            const xcb_keysym_t now = keysyms[i * static_cast<std::size_t>(per)];
            if (now && seen[i] && now != seen[i]) remapped = true;
            if (now) seen[i] = now;
        }
        std::free(mapping);
        if (remapped) return true;
    }
    return true;
}

struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
        if (thread.joinable()) thread.join();
    }
};
}  // namespace

Q_DECLARE_METATYPE(Reader)

// Runs inside the private desktop (Xvfb with the evdev keymap, openbox).
class TestKeyboardIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
        QVERIFY(other_.ok());
    }

    void sourceIsTrusted() {
        X11KeyEventSource source(marks_);
        QVERIFY(source.isTrusted());
        QCOMPARE(source.functionKeyDescription(), QString("Right Control"));
    }

    void anotherToolsKeysByPhysicalKey_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("left and right Option apart, Option held by either")
            << "+64 +108 -108 -64"
            << QStringList{"flags 58 [option]", "flags 61 [option]", "flags 61 [option]", "flags 58 []"};
        QTest::newRow("right Super is right Command")
            << "+134 -134" << QStringList{"flags 54 [command]", "flags 54 []"};
        QTest::newRow("left and right Shift")
            << "+62 +50 -62 -50"
            << QStringList{"flags 60 [shift]", "flags 56 [shift]", "flags 60 [shift]", "flags 56 []"};
        QTest::newRow("right Control is the function key without an fn key")
            << "+105 -105" << QStringList{"flags 63 [fn]", "flags 63 []"};
        QTest::newRow("a letter under left Control")
            << "+37 +25 -25 -37"
            << QStringList{"flags 59 [control]", "down 13 [control]", "up 13 [control]", "flags 59 []"};
        QTest::newRow("a held key's second press repeats")
            << "+38 +38 -38" << QStringList{"down 0 []", "down 0 [] repeat", "up 0 []"};
    }
    void anotherToolsKeysByPhysicalKey() {
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        Watch watch(marks_);
        QVERIFY(watch.start());
        other_.keys(keys);
        QCOMPARE(watch.until(other_), expected);
    }

    void anFnKeyInTheKeymapIsTheFunctionKey() {
        Watch watch(marks_);
        QVERIFY(watch.start());
        other_.setKeysym(kSpareKeycode, kFnKeysym);
        QTRY_COMPARE(watch.source.functionKeyDescription(), QString("Fn"));
        other_.keys("+93 +105 -105 -93");
        const QStringList events = watch.until(other_);
        other_.setKeysym(kSpareKeycode, 0);
        QCOMPARE(events, (QStringList{"flags 63 [fn]", "flags 62 [control+fn]", "flags 62 [fn]", "flags 63 []"}));
        QTRY_COMPARE(watch.source.functionKeyDescription(), QString("Right Control"));
        other_.keys("+105 -105");
        QCOMPARE(watch.until(other_), (QStringList{"flags 63 [fn]", "flags 63 []"}));
    }

    void stoppedSourceReportsNothing() {
        Watch watch(marks_);
        QVERIFY(watch.start());
        watch.source.stop();
        other_.keys("+38 -38");
        QVERIFY(watch.start());
        QCOMPARE(watch.until(other_), QStringList());
    }

    void ownKeysPassMarkedOthersDoNot() {
        Watch watch(marks_);
        QVERIFY(watch.start());
        XTestInputSynthesizer synthesizer(marks_);
        synthesizer.postKey(59, true);
        synthesizer.postKey(8, true);
        synthesizer.postKey(8, false);
        synthesizer.postKey(59, false);
        QCOMPARE(watch.until(other_, 4), (QStringList{"flags 59 [control] internal", "down 8 [control] internal",
                                                   "up 8 [control] internal", "flags 59 [] internal"}));
        QCOMPARE(marks_.size(), std::size_t(0));
        other_.keys("+37 +54 -54 -37");
        QCOMPARE(watch.until(other_),
                 (QStringList{"flags 59 [control]", "down 8 [control]", "up 8 [control]", "flags 59 []"}));
    }

    void typedTextArrivesWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Reader>("reader");
        const QString mixed = QString::fromUtf8("Grüße – ✓ 日本");
        QTest::newRow("Latin-1, dash, check mark and CJK") << mixed << false << mixed << Reader::keepsUp;
        const QString emoji = QString::fromUtf8("a😀b🎙️");
        QTest::newRow("emoji outside the basic plane") << emoji << false << emoji << Reader::keepsUp;
        const QString pangram = QString::fromUtf8("The quick brown fox jumps over the lazy dog. 0123456789 ÆØÅ!?");
        QTest::newRow("more characters than spare keycodes") << pangram << false << pangram << Reader::keepsUp;
        // A spare keeps its character until the window has read the presses made with it.
        QTest::newRow("more characters than spare keycodes, every core busy")
            << pangram << false << pangram << Reader::cpusBusy;
        QTest::newRow("more characters than spare keycodes, the reader stalls")
            << pangram << false << pangram << Reader::stalled;
        QTest::newRow("tab and newline in a text box")
            << "one\ttwo\nthree" << true << "one\ttwo\nthree" << Reader::keepsUp;
        QTest::newRow("a CR LF is one line break") << "a\r\nb" << true << "a\nb" << Reader::keepsUp;
    }
    void typedTextArrivesWhole() {
        QFETCH(QString, text);
        QFETCH(bool, multiline);
        QFETCH(QString, expected);
        QFETCH(Reader, reader);
        QLineEdit line;
        QPlainTextEdit box;
        QWidget* field = multiline ? static_cast<QWidget*>(&box) : &line;
        field->resize(500, 80);
        field->show();
        // The window manager may leave a new window unfocused while the previous
        // row's window is going away; ask again instead of failing on the first try.
        bool active = false;
        for (int attempt = 0; attempt < 8 && !active; ++attempt) {
            field->raise();
            field->activateWindow();
            active = QTest::qWaitForWindowActive(field, 3000);
        }
        QVERIFY(active);
        field->setFocus();
        auto fieldText = [&] { return multiline ? box.toPlainText() : line.text(); };

        const QList<int> spares = other_.emptyKeycodes();
        QVERIFY(!spares.isEmpty());
        Watch watch(marks_);
        QVERIFY(watch.start());
        std::optional<CpuHog> hog;
        if (reader == Reader::cpusBusy) {
            hog.emplace();
            QVERIFY(hog->running());
        }
        auto synthesizer = std::make_unique<XTestInputSynthesizer>(marks_);
        // From a worker, as the program types, so this thread reads the events meanwhile.
        std::thread worker([&] { synthesizer->typeText(text); });
        JoinOnExit joined{worker};
        if (reader == Reader::stalled) QVERIFY(stallUntilRemap(spares));
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), expected, 20000);
        worker.join();
        hog.reset();
        // Every typed key was the program's own (not checked with a lagging reader: the
        // key source shares its thread, and a mark is fresh for a second only).
        const QStringList events = watch.until(other_);
        QVERIFY(!events.isEmpty());
        if (reader == Reader::keepsUp)
            for (const QString& e : events) QVERIFY2(e.endsWith(" internal"), qPrintable(e));
        // The borrowed keycodes are empty again once the synthesizer is gone.
        if (!multiline) QVERIFY(other_.emptyKeycodes() != spares);
        synthesizer.reset();
        QCOMPARE(other_.emptyKeycodes(), spares);
    }

    void hotKeyPressAndReleaseOnce_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<int>("holdMs");  // server time W stays down with auto-repeat on
        QTest::newRow("Super+Shift+W") << "+133 +50 +25 -25 -50 -133" << false << 0;
        QTest::newRow("with Num Lock on") << "+133 +50 +25 -25 -50 -133" << true << 0;
        QTest::newRow("W pressed again while held") << "+133 +50 +25 +25 +25 -25 -50 -133" << false << 0;
        QTest::newRow("W held while the server repeats it") << "+133 +50 +25 -25 -50 -133" << false << 500;
        QTest::newRow("modifiers let go before W") << "+133 +50 +25 -50 -133 -25" << false << 0;
    }
    void hotKeyPressAndReleaseOnce() {
        QFETCH(QString, keys);
        QFETCH(bool, numLock);
        QFETCH(int, holdMs);
        X11GlobalHotKeys hotKeys;
        QStringList fired;
        hotKeys.setHandler([&](std::uint32_t id, bool pressed) {
            fired << QString("%1 %2").arg(id).arg(pressed ? "down" : "up");
            return true;
        });
        QCOMPARE(hotKeys.registerHotKey(7, 13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift), 0);
        QCOMPARE(hotKeys.registerHotKey(99, 111, 0), 0);  // F12 ends each sequence
        struct NumLockOff {
            OtherXClient& other;
            ~NumLockOff() {
                if (other.modifierState() & XCB_MOD_MASK_2) other.keys("+77 -77");
            }
        } numLockOff{other_};
        if (numLock) {
            other_.keys("+77 -77");
            QVERIFY(other_.modifierState() & XCB_MOD_MASK_2);
        }
        std::optional<FastAutoRepeat> repeat;
        if (holdMs > 0) repeat.emplace();
        const QStringList steps = keys.split(' ');
        for (const QString& step : steps) {
            other_.keys(step);
            if (holdMs > 0 && step == "+25") {
                // Many repeats fall within this time (delay 100 ms, 40 a second).
                const std::uint32_t pressedAt = other_.serverTime();
                QVERIFY(QTest::qWaitFor([&] { return other_.serverTime() - pressedAt >= std::uint32_t(holdMs); }));
            }
        }
        other_.keys("+96 -96");
        QTRY_VERIFY(!fired.isEmpty() && fired.last() == "99 up");
        QCOMPARE(fired, (QStringList{"7 down", "7 up", "99 down", "99 up"}));
    }

    void combinationHeldByAnotherClientIsRefused_data() {
        QTest::addColumn<int>("otherModifiers");
        QTest::newRow("the plain combination") << int(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);
        QTest::newRow("only its Num Lock variant") << int(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2);
    }
    void combinationHeldByAnotherClientIsRefused() {
        QFETCH(int, otherModifiers);
        constexpr std::uint8_t kQ = 24;
        X11GlobalHotKeys hotKeys;
        QStringList fired;
        hotKeys.setHandler([&](std::uint32_t id, bool pressed) {
            fired << QString("%1 %2").arg(id).arg(pressed ? "down" : "up");
            return true;
        });
        QCOMPARE(other_.grab(kQ, static_cast<std::uint16_t>(otherModifiers)), 0);
        QCOMPARE(hotKeys.registerHotKey(8, 12, GlobalHotKeys::kCommand | GlobalHotKeys::kShift), 10);  // BadAccess
        // Nothing of it is kept: every variant is free for the other client.
        for (int lock : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}) {
            const auto mods = static_cast<std::uint16_t>(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | lock);
            if (mods != otherModifiers) QCOMPARE(other_.grab(kQ, mods), 0);
        }
        other_.ungrabAll(kQ);
        // The process runs on and gets the combination once it is free.
        QCOMPARE(hotKeys.registerHotKey(8, 12, GlobalHotKeys::kCommand | GlobalHotKeys::kShift), 0);
        other_.keys("+133 +50 +24 -24 -50 -133");
        QTRY_COMPARE(fired, (QStringList{"8 down", "8 up"}));
    }

    void unregisteredHotKeyIsSilent() {
        X11GlobalHotKeys hotKeys;
        QStringList fired;
        hotKeys.setHandler([&](std::uint32_t id, bool pressed) {
            fired << QString("%1 %2").arg(id).arg(pressed ? "down" : "up");
            return true;
        });
        QCOMPARE(hotKeys.registerHotKey(7, 13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift), 0);
        QCOMPARE(hotKeys.registerHotKey(99, 111, 0), 0);
        hotKeys.unregisterHotKey(7);
        other_.keys("+133 +50 +25 -25 -50 -133 +96 -96");
        QTRY_VERIFY(!fired.isEmpty() && fired.last() == "99 up");
        QCOMPARE(fired, (QStringList{"99 down", "99 up"}));
        // Free again for anyone.
        QCOMPARE(other_.grab(25, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0);
        other_.ungrabAll(25);
    }

private:
    SystemClock clock_;
    SyntheticKeyMarks marks_{clock_};
    OtherXClient other_;
};

WT_TEST(TestKeyboardIntegration)
#include "TestKeyboardIntegration.moc"
