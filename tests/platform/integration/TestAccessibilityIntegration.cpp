/*
 * Drives the accessibility and primary selection code against other processes on a real desktop.
 * This program starts itself again with an environment variable naming a role: one child shows a
 * text field, prints what happens to it and obeys commands on stdin, another runs without a usable
 * bus. The tests select text in the field by sending keys, call the code under check, and compare
 * its answers with the child's output. ScriptedOwner plays selection owners that answer in pieces,
 * only in Latin-1 or not at all. The field is shared, so each test must leave it running and quick
 * to answer.
 */
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/X11PrimarySelection.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {
const char kChildVariable[] = "WT_ACCESSIBILITY_CHILD";
const QString kFieldText = "hello brave world";

bool isChild() { return qEnvironmentVariableIsSet(kChildVariable); }
bool isChild(const char* role) { return qEnvironmentVariable(kChildVariable) == QLatin1String(role); }

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    // A tool that cannot start, takes over 10 s, crashes or exits with a code other than 0 counts
    // as failed.
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Leaves PRIMARY without an owner.
void clearPrimary() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: done
    xcb_disconnect(c);
}

// An owner of PRIMARY in this process, answering on a thread of its own as told:
// in pieces (INCR), only as STRING, or never.
class ScriptedOwner {
public:
    enum class Mode { Pieces, StringOnly, Silent };
    // Larger texts take several rounds: 100000 bytes go as 65536, then 34464, then an empty piece.
    static constexpr int kPiece = 64 * 1024;

    // The window, the atoms and the ownership are settled before the thread starts; from then
    // until the join in the destructor only that thread uses the connection.
    ScriptedOwner(Mode mode, QByteArray data) : mode_(mode), data_(std::move(data)) {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        xcb_set_selection_owner(c_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        // Waiting for any reply makes sure the server has handled the ownership request, so a read
        // right after construction meets this owner.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedOwner() {
        // The thread sees the flag after its wait of at most 20 ms, and must be gone before the
        // connection it uses is closed.
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    // Tells the requestor that its request is settled. The event repeats the request's own fields
    // so it can be matched, and a property of XCB_ATOM_NONE means refusal.
    void notify(const xcb_selection_request_event_t* request, xcb_atom_t property) {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request->time;
        event.requestor = request->requestor;
        event.selection = request->selection;
        event.target = request->target;
        event.property = property;
        xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    void put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const QByteArray& bytes) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(bytes.size()),
                            bytes.constData());
    }
    void answer(const xcb_selection_request_event_t* request) {
        if (mode_ == Mode::Silent) return;
        if (mode_ == Mode::StringOnly) {
            // Refusing every target but STRING makes the reader ask again for STRING to get the
            // text, whose bytes are then Latin-1.
            if (request->target != XCB_ATOM_STRING) return notify(request, XCB_ATOM_NONE);
            put(request->requestor, request->property, XCB_ATOM_STRING, data_);
            return notify(request, request->property);
        }
        if (request->target != utf8_) return notify(request, XCB_ATOM_NONE);
        // Told the size first; each deletion of the property asks for the next piece.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The deletions are seen only if they are selected on the reader's window, and this must
        // come before the property is written or the first one could be missed.
        xcb_change_window_attributes(c_, request->requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(data_.size());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr_, 32, 1, &size);
        requestor_ = request->requestor;
        property_ = request->property;
        sent_ = 0;
        // Sent last, because the reader goes to the property on this event and must find the size
        // there.
        notify(request, request->property);
    }
    void nextPiece() {
        const QByteArray piece = data_.mid(sent_, kPiece);
        put(requestor_, property_, utf8_, piece);
        // Moves on by what was really cut off, so the short last piece puts sent_ exactly at the
        // end and the next call gets an empty piece.
        sent_ += piece.size();
        if (piece.isEmpty()) requestor_ = XCB_WINDOW_NONE;  // the empty piece ends it
    }
    void serve() {
        while (!stop_) {
            // Requests from the last round wait in xcb's buffer until flushed, so this comes
            // before the thread sleeps.
            xcb_flush(c_);
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, 20);
            // Takes all queued events: xcb may have read several from the socket at once, and the
            // poll above would not report those again.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                // The top bit only marks an event that a client sent, so it is masked off before
                // the type is compared.
                const int type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    answer(reinterpret_cast<xcb_selection_request_event_t*>(event));
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    // Writing a piece raises a property event too, with the state for a new value.
                    // Only the reader's deletion may call for the next piece, or the pieces would
                    // overwrite each other.
                    if (requestor_ != XCB_WINDOW_NONE && change->window == requestor_ && change->atom == property_ &&
                        change->state == XCB_PROPERTY_DELETE)
                        nextPiece();
                }
                std::free(event);
            }
        }
    }

    const Mode mode_;
    const QByteArray data_;
    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_atom_t utf8_, incr_;
    xcb_window_t requestor_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    int sent_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A text field in a process of its own. It prints its window and every change of
// its text, and reads commands on stdin: "reset" puts the first text back and
// focuses the field.
class FieldProcess {
public:
    // Runs this same program again, limited to helperTextField. The child prints its window only
    // once it is shown, so a true result means the field can be used; no line in time leaves
    // window at 0 and gives false.
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "field");
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {"-only", "TestAccessibilityIntegration", "helperTextField"});
        if (!process.waitForStarted()) return false;
        const QString line = waitForLine(QRegularExpression("^child window (\\d+)$"));
        window = line.section(' ', 2).toUInt();
        return window != 0;
    }
    ~FieldProcess() {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }

    // The next output line matching `pattern` (empty after 20 s).
    QString waitForLine(const QRegularExpression& pattern) {
        // Lines that do not match are dropped for good, so callers must wait for lines in the
        // order in which the child prints them. The loop also ends when the child does.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (pattern.match(line).hasMatch()) return line;
            }
            process.waitForReadyRead(50);
        }
        return {};
    }
    void command(const QByteArray& line) {
        process.write(line + "\n");
        process.waitForBytesWritten(1000);
    }
    // Puts the first text back, focused, and selects its last `count` characters by keyboard.
    bool selectLast(int count) {
        // The child repeats the command once it has carried it out, so no key is sent before the
        // text is back.
        command("reset");
        if (waitForLine(QRegularExpression("^reset$")).isEmpty()) return false;
        if (!runTool("xdotool", {"windowactivate", "--sync", QString::number(window)})) return false;
        // End puts the caret after the last character and each shift+Left takes in one more: 5
        // select "world", 0 leaves only the caret.
        QStringList keys{"key", "--delay", "20", "End"};
        for (int i = 0; i < count; ++i) keys << "shift+Left";
        return runTool("xdotool", keys);
    }

    QProcess process;
    quint32 window = 0;
};
}  // namespace

// Runs inside the private desktop: Xvfb, openbox and the accessibility bus, with
// Qt applications exposing themselves on it.
class TestAccessibilityIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The child runs this class as well; without this return it would start a child of its
        // own, and so on.
        if (isChild()) return;
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
        // Listening to focus events before the field appears.
        accessibility_ = std::make_unique<AtSpiAccessibility>();
        QVERIFY(accessibility_->isAvailable());
        QVERIFY(field_.start());
    }

    void selectedTextOfAnotherProcess_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected");
        QTest::newRow("a word at the end") << 5 << "world";
        QTest::newRow("all of it") << int(kFieldText.size()) << kFieldText;
        // The empty text is an answer: it must not be confused with nullopt, which stands for no
        // answer at all.
        QTest::newRow("nothing selected is an empty text") << 0 << "";
    }
    void selectedTextOfAnotherProcess() {
        if (isChild()) QSKIP("child process");
        QFETCH(int, count);
        QFETCH(QString, selected);
        QVERIFY(field_.selectLast(count));
        std::optional<Accessibility::FocusedText> focused;
        // Asked again until it fits, because focus and selection reach the bus some time after the
        // keys were sent. The process is compared too, so another window's text cannot pass.
        QTRY_VERIFY_WITH_TIMEOUT((focused = accessibility_->focusedSelectedText()) &&
                                     focused->processIdentifier == field_.pid() && focused->selectedText == selected,
                                 10000);
    }

    void replaceSelectedText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        QTest::newRow("the selection is replaced") << 5 << "there" << "hello brave there";
        // This text is 3 characters, 4 UTF-16 units and 7 UTF-8 bytes, so a length counted in the
        // wrong unit would damage the result.
        QTest::newRow("characters beyond one byte") << 5 << "né👍" << "hello brave né👍";
        QTest::newRow("no selection inserts at the caret") << 0 << "!" << "hello brave world!";
        QTest::newRow("an empty text deletes the selection") << 6 << "" << "hello brave";
    }
    void replaceSelectedText() {
        if (isChild()) QSKIP("child process");
        QFETCH(int, count);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        QVERIFY(field_.selectLast(count));
        // Focus follows the activation; wait until the selection is what the field shows.
        QTRY_VERIFY_WITH_TIMEOUT(accessibility_->focusedSelectedText() &&
                                     accessibility_->focusedSelectedText()->selectedText == kFieldText.right(count),
                                 10000);
        QVERIFY(accessibility_->replaceFocusedSelectedText(replacement));
        QCOMPARE(field_.waitForLine(QRegularExpression("^text: " + QRegularExpression::escape(result) + "$")),
                 "text: " + result);
    }

    // An edit whose calls are answered late, together past the request's deadline but
    // each within its reply time: the caller waits for it instead of giving up halfway
    // (and pasting the text a second time on top).
    void anEditUnderWayIsAwaited() {
        if (isChild()) QSKIP("child process");
        QVERIFY(field_.selectLast(5));
        QTRY_VERIFY_WITH_TIMEOUT(accessibility_->focusedSelectedText() &&
                                     accessibility_->focusedSelectedText()->selectedText == kFieldText.right(5),
                                 10000);
        // Two such delays make 520 ms, which has to lie past the deadline, while one of 260 ms has
        // to stay within the reply time.
        constexpr int kSlowMs = 260;
        static_assert(2 * kSlowMs > AtSpiAccessibility::kRequestDeadlineMs &&
                      kSlowMs < AtSpiAccessibility::kReplyTimeoutMs);
        field_.command("slow " + QByteArray::number(kSlowMs));
        QVERIFY(!field_.waitForLine(QRegularExpression("^slow ")).isEmpty());
        // Runs even when a check below fails, since the later tests share this field and need it
        // quick again.
        testing_support::ScopeExit fast([this] {
            field_.command("slow 0");
            field_.waitForLine(QRegularExpression("^slow 0$"));
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(accessibility_->replaceFocusedSelectedText("there"));
        // Shows that the edit really ran past the deadline; otherwise the test would prove nothing
        // about waiting.
        QVERIFY2(timer.elapsed() >= AtSpiAccessibility::kRequestDeadlineMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(field_.waitForLine(QRegularExpression("^text: hello brave there$")), "text: hello brave there");
    }

    void menuItems_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("fieldProcess");
        QTest::addColumn<bool>("pressed");
        // The field's View menu has a Copy as well, which prints nothing, so only the item under
        // the named menu gives the expected line.
        QTest::newRow("Edit, Copy runs the item") << "Edit" << "Copy" << true << true;
        QTest::newRow("an item the menu lacks") << "Edit" << "Undo" << true << false;
        QTest::newRow("titles match exactly") << "edit" << "copy" << true << false;
        QTest::newRow("a menu of another language") << "Bearbeiten" << "Copy" << true << false;
        QTest::newRow("a process without an application") << "Edit" << "Copy" << false << false;
    }
    void menuItems() {
        if (isChild()) QSKIP("child process");
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(bool, fieldProcess);
        QFETCH(bool, pressed);
        const qint64 pid = fieldProcess ? field_.pid() : 1;
        QCOMPARE(accessibility_->pressMenuItem(pid, menu, item), pressed);
        // The ping bounds the wait: if no item ran, "pong" is the next line; if one did, "copy
        // pressed" comes before it.
        field_.command("ping");
        const QString next = field_.waitForLine(QRegularExpression("^(copy pressed|pong)$"));
        QCOMPARE(next, pressed ? QString("copy pressed") : QString("pong"));
        if (pressed) QCOMPARE(field_.waitForLine(QRegularExpression("^pong$")), QString("pong"));
    }

    void primarySelectionOfTheField() {
        if (isChild()) QSKIP("child process");
        QVERIFY(field_.selectLast(5));
        X11PrimarySelection primary;
        std::optional<PrimarySelection::Selection> selection;
        QTRY_VERIFY_WITH_TIMEOUT((selection = primary.read()) && selection->text == "world", 10000);
        QCOMPARE(selection->ownerProcessIdentifier, std::optional<qint64>(field_.pid()));
    }

    void primarySelectionOfAnyClient_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain text") << "some words";
        QTest::newRow("characters beyond Latin-1") << "né👍 ünïcode";
        QTest::newRow("a large selection comes in pieces") << QString(300000, QLatin1Char('x'));
    }
    void primarySelectionOfAnyClient() {
        if (isChild()) QSKIP("child process");
        QFETCH(QString, text);
        // xclip's window carries no _NET_WM_PID: its process comes from the X server.
        QProcess xclip;
        // With -quiet xclip stays in the foreground, so the process started here is the one that
        // owns the selection.
        xclip.start("xclip", {"-quiet", "-selection", "primary", "-i"});
        QVERIFY(xclip.waitForStarted());
        QCOMPARE(xclip.write(text.toUtf8()), text.toUtf8().size());
        // xclip reads its input to the end before it offers the text.
        xclip.closeWriteChannel();
        X11PrimarySelection primary;
        std::optional<PrimarySelection::Selection> selection;
        QTRY_VERIFY_WITH_TIMEOUT((selection = primary.read()) && selection->text == text, 10000);
        QCOMPARE(selection->ownerProcessIdentifier, std::optional<qint64>(xclip.processId()));
        xclip.kill();
        xclip.waitForFinished(5000);
    }

    void primaryFromOwnersOfAllKinds_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QByteArray large;
        // Counting numbers make each stretch differ, so a piece lost, doubled or out of order
        // shows. The text is 327803 bytes or a few more, which take six pieces and the empty one.
        for (int i = 0; large.size() < 5 * ScriptedOwner::kPiece + 123; ++i) large += QByteArray::number(i) + ' ';
        // One byte past the cap, so the read has to give up instead of returning a shortened text.
        const QByteArray overCap(X11PrimarySelection::kMaxBytes + 1, 'x');
        QTest::newRow("pieces are joined") << int(ScriptedOwner::Mode::Pieces) << large << true
                                           << QString::fromLatin1(large);
        QTest::newRow("pieces beyond the cap are none") << int(ScriptedOwner::Mode::Pieces) << overCap << false << "";
        // 0xE9 is é in Latin-1 but not valid UTF-8 by itself, so a reader that took the bytes for
        // UTF-8 would fail here.
        QTest::newRow("an owner without UTF-8 gives Latin-1")
            << int(ScriptedOwner::Mode::StringOnly) << QByteArray("caf\xe9") << true << QString::fromUtf8("café");
        QTest::newRow("an owner that never answers is none") << int(ScriptedOwner::Mode::Silent) << QByteArray("x")
                                                             << false << "";
    }
    void primaryFromOwnersOfAllKinds() {
        if (isChild()) QSKIP("child process");
        QFETCH(int, mode);
        QFETCH(QByteArray, data);
        QFETCH(bool, answered);
        QFETCH(QString, text);
        ScriptedOwner owner(ScriptedOwner::Mode(mode), data);
        X11PrimarySelection primary;
        QElapsedTimer timer;
        timer.start();
        const std::optional<PrimarySelection::Selection> selection = primary.read();
        // One deadline for the whole read, not one per piece: far below a deadline per piece even on a busy
        // machine, where the scheduler alone can add a few hundred milliseconds.
        QVERIFY2(timer.elapsed() < 4 * X11PrimarySelection::kDeadlineMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(bool(selection), answered);
        if (!answered) return;
        QCOMPARE(selection->text.size(), text.size());
        QCOMPARE(selection->text, text);
        QCOMPARE(selection->ownerProcessIdentifier, std::optional<qint64>(getpid()));
    }

    void primarySelectionWithoutOwnerIsNone() {
        if (isChild()) QSKIP("child process");
        clearPrimary();
        QCOMPARE(X11PrimarySelection().read(), std::nullopt);
    }

    void aStoppedApplicationCostsHalfASecond() {
        if (isChild()) QSKIP("child process");
        QVERIFY(field_.selectLast(5));
        X11PrimarySelection primary;
        // Both ways must work before the stop, so that the failures afterwards can only come from
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(accessibility_->focusedSelectedText() && primary.read(), 10000);
        QCOMPARE(primary.read()->ownerProcessIdentifier, std::optional<qint64>(field_.pid()));

        // A stopped process keeps its connections but answers nothing, so only the callers' own
        // time limits end the calls below.
        QCOMPARE(::kill(pid_t(field_.pid()), SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        // The results are kept and checked only after SIGCONT: a failed check returns at once and
        // would leave the field stopped for the later tests.
        const std::optional<Accessibility::FocusedText> focused = accessibility_->focusedSelectedText();
        const qint64 focusedMs = timer.restart();
        const bool replaced = accessibility_->replaceFocusedSelectedText("never");
        const qint64 replaceMs = timer.restart();
        const std::optional<PrimarySelection::Selection> selection = primary.read();
        const qint64 primaryMs = timer.elapsed();
        ::kill(pid_t(field_.pid()), SIGCONT);

        QVERIFY(!focused);
        QVERIFY2(focusedMs < 600, qPrintable(QString::number(focusedMs)));
        QVERIFY(!replaced);
        QVERIFY2(replaceMs < 600, qPrintable(QString::number(replaceMs)));
        QCOMPARE(selection, std::nullopt);
        QVERIFY2(primaryMs < 600, qPrintable(QString::number(primaryMs)));
        // Answering again, it gives its selection as before; the replacement never ran.
        QTRY_VERIFY_WITH_TIMEOUT(accessibility_->focusedSelectedText() &&
                                     accessibility_->focusedSelectedText()->selectedText == "world",
                                 10000);
        // A replacement carried out late would print a text line ahead of the pong and fail here.
        field_.command("ping");
        QCOMPARE(field_.waitForLine(QRegularExpression("^(text: .*|pong)$")), QString("pong"));
    }

    void noDisplayMeansNoSelection() {
        if (isChild()) QSKIP("child process");
        const QByteArray saved = qgetenv("DISPLAY");
        std::optional<PrimarySelection::Selection> unset, missing;
        qunsetenv("DISPLAY");
        unset = X11PrimarySelection().read();
        qputenv("DISPLAY", ":987");
        missing = X11PrimarySelection().read();
        // Put back before the comparisons, which return on failure and would leave the later tests
        // without a display.
        qputenv("DISPLAY", saved);
        QCOMPARE(unset, std::nullopt);
        QCOMPARE(missing, std::nullopt);
    }

    void withoutABusNothingIsAvailable() {
        if (isChild()) QSKIP("child process");
        // libatspi connects once per process: a process of its own, pointed at no bus.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "nobus");
        env.insert("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"-only", "TestAccessibilityIntegration", "helperWithoutBus"});
        QVERIFY(child.waitForFinished(20000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(output.contains("answers: 0 0 0 0"), qPrintable(output));
        QCOMPARE(child.exitCode(), 0);
    }

    void helperWithoutBus() {
        if (!isChild("nobus")) QSKIP("helper of withoutABusNothingIsAvailable");
        AtSpiAccessibility accessibility;
        QElapsedTimer timer;
        timer.start();
        std::printf("answers: %d %d %d %d\n", int(accessibility.isAvailable()),
                    int(bool(accessibility.focusedSelectedText())), int(accessibility.replaceFocusedSelectedText("x")),
                    int(accessibility.pressMenuItem(1, "Edit", "Copy")));
        std::fflush(stdout);
        // All four calls together stay below a second: a missing bus must fail at once rather than
        // wait for replies.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void helperTextField() {
        if (!isChild("field")) QSKIP("helper of the tests above");
        QMainWindow window;
        window.setWindowTitle("Wispertail accessibility field");
        // The ampersand marks the shortcut letter and is not part of the title the tests look for.
        QMenu* edit = window.menuBar()->addMenu("&Edit");
        edit->addAction("&Copy", [] {
            std::printf("copy pressed\n");
            std::fflush(stdout);
        });
        edit->addAction("Paste");
        window.menuBar()->addMenu("&View")->addAction("Copy");
        auto* field = new QLineEdit(kFieldText);
        window.setCentralWidget(field);
        // "slow N": each change of the text then holds the field's thread N ms, so an
        // edit's calls are answered that late.
        int slowMs = 0;
        // slowMs is captured by reference, so a later command takes effect on the next change.
        connect(field, &QLineEdit::textChanged, [&slowMs](const QString& text) {
            if (slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            // Characters a line cannot show (a NUL would end it) are written as \u escapes, so
            // stray ones make the text differ instead of hiding.
            QString shown;
            for (const QChar c : text) {
                // The two halves of a character such as 👍 are not printable one by one, so
                // surrogates are let through as they are.
                if (c.isPrint() || c.isSurrogate()) shown += c;
                else shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            }
            std::printf("text: %s\n", shown.toUtf8().constData());
            std::fflush(stdout);
        });
        // Commands are read from within the event loop, so the window stays responsive to keys and
        // accessibility calls between them.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QByteArray pending;
        connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            // At the end of input the descriptor stays readable, so the notifier is turned off or
            // it would fire without pause.
            if (n <= 0) {
                input.setEnabled(false);
                return;
            }
            pending.append(buffer, int(n));
            // One read can bring several commands; each full line is handled and removed, and a
            // tail without a newline waits for the next read.
            for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
                const QByteArray command = pending.left(end);
                if (command == "reset") {
                    // Keeps textChanged from firing, so a reset prints no text line that a test
                    // could take for an edit.
                    const QSignalBlocker quiet(field);
                    field->setText(kFieldText);
                    field->setFocus();
                } else if (command.startsWith("slow ")) {
                    slowMs = command.mid(5).toInt();
                }
                // The echo comes after the work, so the parent may rely on the command being done.
                std::printf("%s\n", command == "ping" ? "pong" : command.constData());
                std::fflush(stdout);
            }
        });
        window.resize(400, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // start() waits for this line, so it comes after the window is shown and the field
        // focused.
        std::printf("child window %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
        // The parent ends this process; the deadline only guards against an orphan.
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

private:
    std::unique_ptr<AtSpiAccessibility> accessibility_;
    FieldProcess field_;
};

WT_TEST(TestAccessibilityIntegration)
#include "TestAccessibilityIntegration.moc"
