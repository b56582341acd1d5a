/*
 * Runs ClipboardManager against a live X11 desktop to see that a paste reaches another application
 * and that the user's clipboard comes back afterwards. A test first lets the wt_textfield process,
 * or a client that never answers, own the clipboard, then pastes and waits until the field shows
 * the text. Once the pending restore has ended, the result is read through the field application,
 * so the data crosses the X server as it would for any other program. The tests share one field
 * application, which init() brings to the front and empties before each of them.
 */
#include "delivery/ClipboardManager.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace {
const QString kRestored = QStringLiteral("✅ ClipboardManager: Restored original clipboard content");

// The real stack: CLIPBOARD through Qt, keys through XTest, the front window from the window manager.
struct Stack {
    // Declaration order matters: marks needs the clock, input needs marks, and the manager takes
    // board, input, workspace and clock. Destruction runs in reverse, so the manager goes first.
    SystemClock clock;
    SyntheticKeyMarks marks{clock};
    XTestInputSynthesizer input{marks};
    X11Workspace workspace;
    QtPasteboard board;
    ClipboardManager manager{&board, &input, &workspace, clock};
};

// Encodes a small one-colour picture in memory. A failed open or save gives an empty array, which
// initTestCase checks before using it.
QByteArray pngBytes() {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return {};
    return bytes;
}

// A client that takes the CLIPBOARD and never answers a request.
class HungOwner {
public:
    // Returns false when there is no display or the atom cannot be had. c_ is set before that
    // second failure can occur, so the destructor closes the connection in either case.
    bool take() {
        const std::optional<X11Connection> display = X11Connection::open();
        if (!display) return false;
        c_ = display->connection;
        const xcb_window_t window = xcb_generate_id(c_);
        // A selection is owned by a window, so the client needs one even though it is never
        // mapped. Nothing reads events on this connection, which is why requests for the clipboard
        // go unanswered.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, display->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        if (!atom) return false;
        xcb_set_selection_owner(c_, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip: owner set
        return true;
    }
    // Closing the connection makes the server destroy the window, and that ends its ownership of
    // the clipboard.
    ~HungOwner() {
        if (c_) xcb_disconnect(c_);
    }

private:
    xcb_connection_t* c_ = nullptr;
};
}  // namespace

// Runs inside the private desktop: the test owns or reads the clipboard, wt_textfield is the target.
class TestClipboardIntegration : public QObject {
    Q_OBJECT
    std::unique_ptr<TextFieldApp> field_;
    QTemporaryDir dir_;
    QString pngPath_;
    QByteArray png_;

    // The field app owns the clipboard with "orig" and the image.
    bool fieldOwnsOriginal(Stack& stack) {
        if (!field_->command("own-clipboard orig " + TextFieldApp::escape(pngPath_))) return false;
        // The new owner is announced to this process by an X event, so the test must wait until Qt
        // lists the image before it pastes; otherwise the snapshot could miss it.
        return TextFieldApp::waitUntil([&] { return stack.board.types().contains("image/png"); }, 5000);
    }
    // isRestorePending() also turns false when a restore is given up, so the log line is needed to
    // tell a completed one.
    bool restoreDone(Stack& stack, const LogCapture& log) {
        return TextFieldApp::waitUntil([&] { return !stack.manager.isRestorePending(); }, 3000) &&
               log.contains(kRestored);
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so no test touches the clipboard of an
        // ordinary session.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the private desktop");
        png_ = pngBytes();
        QVERIFY(!png_.isEmpty());
        pngPath_ = dir_.filePath("image.png");
        QFile file(pngPath_);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png_) == png_.size());
        // Closed here so that the bytes are on disk before the field application opens the path.
        file.close();
        field_ = std::make_unique<TextFieldApp>();
        QVERIFY2(field_->start(), "wt_textfield did not come up");
    }
    void init() {
        QVERIFY(field_->activate());
        QVERIFY(field_->command("set"));
        QVERIFY(field_->waitForText(""));
    }
    void cleanupTestCase() { field_.reset(); }

    void pasteRestoresEveryFormat() {
        LogCapture log;
        Stack stack;
        QVERIFY(fieldOwnsOriginal(stack));
        const QStringList types = stack.board.types();
        for (const QString& t : types) QVERIFY2(!QtPasteboard::isProtocolTarget(t), qPrintable(t));
        QVERIFY(types.contains("text/plain"));

        stack.manager.paste("hello");
        QVERIFY(field_->waitForText("hello"));
        QVERIFY(restoreDone(stack, log));
        QCOMPARE(field_->readClipboard("text/plain"), std::optional<QByteArray>("orig"));
        QCOMPARE(field_->readClipboard("image/png"), std::optional<QByteArray>(png_));
    }

    void emptyClipboardStaysEmpty() {
        LogCapture log;
        Stack stack;
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        // Waits for the other process to see the empty clipboard, so that the paste starts from a
        // known state.
        QVERIFY(TextFieldApp::waitUntil([&] { return field_->clipboardFormats().isEmpty(); }, 5000));
        stack.manager.paste("hello");
        QVERIFY(field_->waitForText("hello"));
        QVERIFY(restoreDone(stack, log));
        // Restoring "nothing" has to leave no formats at all, not an empty text.
        QCOMPARE(field_->clipboardFormats(), QStringList());
        QCOMPARE(field_->readClipboard("text/plain"), std::nullopt);
    }

    void overlappingPastesRestoreTheUsersClipboard() {
        LogCapture log;
        Stack stack;
        QVERIFY(fieldOwnsOriginal(stack));
        stack.manager.paste("one");
        // The second paste comes 100 ms after the first, while its restore is still due and the
        // clipboard holds "one". Saving the clipboard again at that moment would bring back "one"
        // instead of "orig".
        stack.clock.singleShot(100, this, [&] { stack.manager.paste("two"); });
        QVERIFY(field_->waitForText("onetwo"));
        QVERIFY(restoreDone(stack, log));
        QCOMPARE(field_->readClipboard("text/plain"), std::optional<QByteArray>("orig"));
        QCOMPARE(field_->readClipboard("image/png"), std::optional<QByteArray>(png_));
    }

    void copyByAnotherClientAfterThePasteSurvives() {
        LogCapture log;
        Stack stack;
        QVERIFY(fieldOwnsOriginal(stack));
        stack.manager.paste("hello");
        // Another application copies something while the restore is pending. Its "mine" is newer
        // than the saved "orig", so the restore must give way.
        stack.clock.singleShot(100, this, [&] { field_->send("own-clipboard mine"); });
        QVERIFY(field_->waitForText("hello"));
        // restoreDone() does not fit here, as it asks for the very log line that must be missing.
        QVERIFY(TextFieldApp::waitUntil([&] { return !stack.manager.isRestorePending(); }, 3000));
        QVERIFY(log.anyStartsWith("⚠️ ClipboardManager: Clipboard changed by another application"));
        QVERIFY(!log.contains(kRestored));
        QCOMPARE(field_->readClipboard("text/plain"), std::optional<QByteArray>("mine"));
    }

    void hungOwnerCostsAboutASecond() {
        LogCapture log;
        Stack stack;
        HungOwner owner;
        const qint64 before = stack.board.changeCount();
        QVERIFY(owner.take());
        QTRY_VERIFY(stack.board.changeCount() > before);  // Qt has seen the new owner
        QElapsedTimer elapsed;
        elapsed.start();
        // Reading from an owner that never replies has to end by a time limit, under 1.5 s in
        // total, and yields an empty snapshot rather than a partial one. The paste below must
        // still work with it.
        const Pasteboard::Snapshot snapshot = ClipboardManager::preserveContent(stack.board);
        QVERIFY2(elapsed.elapsed() < 1500, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(snapshot.isEmpty());
        stack.manager.paste("hello");
        QVERIFY(field_->waitForText("hello"));
        QVERIFY(restoreDone(stack, log));
    }

    void onlyOtherClientsRequestsCount() {
        Stack stack;
        QVERIFY(stack.board.setString("x"));
        QCOMPARE(stack.board.string(), std::optional<QString>("x"));
        QCOMPARE(stack.board.types(), QStringList{"text/plain"});
        // Reading back one's own clipboard does not raise the count; the field application's read
        // does. The last check asks for at least one, because a single read may send several
        // requests.
        QCOMPARE(stack.board.ownDataRequests(), 0);
        QCOMPARE(field_->readClipboard("text/plain"), std::optional<QByteArray>("x"));
        QVERIFY(stack.board.ownDataRequests() >= 1);
    }
};

WT_TEST(TestClipboardIntegration)
#include "TestClipboardIntegration.moc"
