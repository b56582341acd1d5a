// Screen intelligence on a real X server with a window manager: a reply of the
// stand-in service finds words painted in a window, the highlights stand on them,
// let clicks through, follow application switches, go at a trigger press, and the
// pointer moves where it is sent.
#include "delivery/ResponseProcessor.h"
#include "platform/linux/QtScreenCapture.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/SyntheticKeyMarks.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11DesktopWatch.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestInputSynthesizer.h"
#include "recording/KeyboardRig.h"
#include "screen/HighlightWindow.h"
#include "screen/TextRecognitionService.h"
#include "support/OtherXClient.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"
#include "support/WindowProbe.h"
#include "transcription/TranscriptionReply.h"
#include "LocalService.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace {
// The key the second X client presses as the trigger. It has to agree with the right_option
// setting given to the rig, or the press near the end would dismiss nothing.
constexpr std::uint8_t kAltR = 108;

// A window of known words, counting the presses that reach it.
class WordsWindow : public QWidget {
public:
    // The recogniser reads these lines from a screenshot. "Invoice" and "Session" each occur once,
    // so a reply naming both gives exactly two highlights; the third line holds neither.
    static inline const QStringList kLines{"Invoice 2041 is due", "Open the Session notes", "Nothing else here"};
    WordsWindow() {
        setWindowTitle(QStringLiteral("Known words"));
        font_.setFamily(QStringLiteral("DejaVu Sans"));
        font_.setPixelSize(22);
        setFixedSize(640, 260);
    }
    // Where a word's ink stands on the desktop.
    QRect wordOnScreen(int line, const QString& word) const {
        // The width of the text before the word, added to the left margin of 40, gives the pen
        // position. tightBoundingRect is relative to that point on the baseline, so moving it
        // there yields the ink's rectangle. The word must occur in the line, and its first
        // occurrence is taken.
        const QFontMetrics m(font_);
        const QString text = kLines.at(line);
        const int x = 40 + m.horizontalAdvance(text.left(text.indexOf(word)));
        return m.tightBoundingRect(word).translated(mapToGlobal(QPoint(x, baseline(line))));
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setFont(font_);
        p.setPen(QColor(20, 20, 20));
        // Margin, baseline and font are the ones wordOnScreen() measures with. Change them in both
        // places, or the expected rectangles leave the painted words.
        for (int i = 0; i < kLines.size(); ++i) p.drawText(40, baseline(i), kLines.at(i));
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    static int baseline(int line) { return 70 + line * 70; }
    QFont font_;
};

// A separate process asks the X server, so the answer does not depend on what Qt last heard about
// the pointer. A tool that does not start or finish in time gives (-1, -1), which matches no
// expected position.
QPoint pointerLocation() {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
    if (!tool.waitForFinished(10000)) return {-1, -1};
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const auto field = [&](const char* name) {
        // Picks the number out of an output line such as X=400. A field that is not found captures
        // an empty string, which toInt() turns into 0.
        return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(name))).match(out).captured(1).toInt();
    };
    return {field("X"), field("Y")};
}

int viewableHighlights(ScreenIntelligenceService& service) {
    int n = 0;
    // Adds 1 for a window the server reports as viewable and 0 for one that is in the list but not
    // shown.
    for (HighlightWindow* w : service.highlights()) n += window_probe::xwininfo(w->winId()).viewable;
    return n;
}
}  // namespace

class TestScreenIntegration : public QObject {
    Q_OBJECT
private slots:
    void aReplyHighlightsItsWordsOnTheDesktop();
};

// The steps build on each other: the click, the application switches and the trigger press all act
// on the two highlights the reply created, so their order matters.
void TestScreenIntegration::aReplyHighlightsItsWordsOnTheDesktop() {
    SystemClock realClock;
    // One set of marks is shared by the key source and the synthesizer, so both work from the same
    // record.
    SyntheticKeyMarks marks{realClock};
    X11KeyEventSource keys{marks};
    XTestInputSynthesizer input{marks};
    QVERIFY(keys.isTrusted());
    // Before the rig: its highlight service uses them until it goes.
    QtScreenGeometry geometry;
    X11Workspace workspace;
    X11DesktopWatch watch;
    QtScreenCapture capture;
    KeyboardRig rig([](Defaults& d) { d.set(QStringLiteral("transcription_mode_key"), QStringLiteral("right_option")); },
                    &keys);
    // These real parts go in before Platform::install() publishes the platform. The clock is not
    // among them: the rig's manual clock stays, and animations move on only when the test advances
    // it.
    rig.env.platform.screenGeometry = &geometry;
    rig.env.platform.workspace = &workspace;
    rig.env.platform.desktopWatch = &watch;
    rig.env.platform.inputSynthesizer = &input;
    rig.env.platform.soundPlayer = &rig.player;
    Platform::install(rig.env.platform);
    ScreenIntelligenceService& highlights = rig.screen;
    // The fixed positions below, such as the window at (200, 150) and the pointer target (700,
    // 500), count on this screen.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));

    TextFieldApp other;
    QVERIFY(other.start());
    WordsWindow words;
    words.move(200, 150);
    words.show();
    QVERIFY(QTest::qWaitForWindowExposed(&words));
    QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(words.winId())}), 0);
    // The tool has waited for the window manager, but the workspace object keeps its own view of
    // who is in front, so that is polled until it names this process.
    QTRY_VERIFY(workspace.frontmostApplication() &&
                workspace.frontmostApplication()->processIdentifier == QCoreApplication::applicationPid());

    // The reply comes from the stand-in service, as a dictation's would.
    localservice::LocalService service;
    QVERIFY(service.start());
    // Queued before the request is sent. The two words in the message are the ones whose
    // highlights are counted and measured later.
    service.enqueue("POST", "/api/transcribe",
                    localservice::ScriptedReply::json(200, R"({"success":true,"mode":"screen_intelligence",)"
                                             R"("message":"CURSOR: Invoice, Session"})"));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.baseUrl() + "/api/transcribe"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    QNetworkReply* reply = network.post(request, QByteArray("audio"));
    // The macro keeps the event loop turning while it waits, which the reply needs in order to
    // finish.
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    const TranscriptionReply::Outcome outcome = TranscriptionReply::parseResponse(
        reply->readAll(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeaderPairs(),
        "local-1", ProcessingMode::transcribeOnly, false, [](const QString& t) { return t; });
    reply->deleteLater();
    QVERIFY(outcome.response);

    rig.env.defaults->set(ResponseProcessor::kAllowScreenshotKey, true);
    TesseractTextRecognizer recognizer;
    TextRecognitionService recognition(&recognizer);
    ResponseProcessor::Dependencies d;
    d.defaults = rig.env.defaults.get();
    d.screenCapture = &capture;
    d.recognition = &recognition;
    d.highlights = &highlights;
    d.sounds = rig.sounds.get();
    ResponseProcessor processor(d);
    processor.process(*outcome.response);
    // Recognising the text of a screen takes time, so the wait is 30 s and not the macro's usual 5
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(highlights.highlights().size() == 2, 30000);

    // One window on each word, as the window system has it.
    const QList<QRect> expected{words.wordOnScreen(0, "Invoice"), words.wordOnScreen(1, "Session")};
    // Each word is looked for among all the highlights, so the order in which they were created
    // does not matter.
    for (const QRect& word : expected) {
        bool found = false;
        for (HighlightWindow* w : highlights.highlights()) {
            const window_probe::WindowInfo info = window_probe::xwininfo(w->winId());
            const QRect g = info.geometry;
            // Each edge is compared by itself with 4 px to spare, since a recognised box and the
            // font's metrics need not agree to the pixel. A left edge expected at 240 passes from
            // 236 to 244; a window of the right size in the wrong place fails.
            found = found || (info.viewable && std::abs(g.left() - word.left()) <= 4 &&
                              std::abs(g.right() - word.right()) <= 4 && std::abs(g.top() - word.top()) <= 4 &&
                              std::abs(g.bottom() - word.bottom()) <= 4);
        }
        QVERIFY2(found, qPrintable(QDebug::toString(word)));
    }
    // The frames are painted on the desktop once they have sprung in: cyan at the left
    // edge of each word's window (without a compositor the window is cut to the figure).
    rig.env.clock.advance(600);
    // Reads one pixel of the root window, so it sees what is really on the screen. The white page
    // (255, 255, 255) fails on red and the dark ink (20, 20, 20) fails on green, so neither passes
    // for the frame.
    const auto cyanAt = [](const QPoint& p) {
        const QColor c = QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
        return c.red() < 90 && c.green() > 160 && c.blue() > 160;
    };
    for (HighlightWindow* w : highlights.highlights()) {
        const QPoint edge(w->geometry().left() + 2, w->geometry().center().y());
        QTRY_VERIFY2(cyanAt(edge), qPrintable(QDebug::toString(edge)));
    }
    screen_shot::saveImage(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("screen"),
                           QStringLiteral("integration-root"));

    // A click on a highlight reaches the window beneath, and keyword highlights stay.
    const QPoint centre = expected.first().center();
    // The press goes through the X server, which decides which window gets it; an event sent
    // straight to the widget would not test that.
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                                           "click", "1"}),
             0);
    QTRY_COMPARE(words.presses, 1);
    QCOMPARE(viewableHighlights(highlights), 2);

    // Another application in front hides them; back again, they return.
    QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(other.window())}), 0);
    // Zero would also hold for an emptied list. The return to two below, with no further call of
    // process(), shows that the highlights were only hidden.
    QTRY_COMPARE(viewableHighlights(highlights), 0);
    QCOMPARE(QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(words.winId())}), 0);
    QTRY_COMPARE(viewableHighlights(highlights), 2);

    // A trigger press takes them away for good.
    const QList<WId> shown{highlights.highlights().at(0)->winId(), highlights.highlights().at(1)->winId()};
    OtherXClient keyboard;
    keyboard.key(kAltR, true);
    // Checked while the key is still down, so it is the press and not the release that removes
    // them.
    QTRY_VERIFY(highlights.highlights().isEmpty());
    // Released before the pointer steps, so that Alt is not held during the real click at the end.
    keyboard.key(kAltR, false);
    rig.run(500);

    // Pointer moves: instantly, then eased to the end.
    highlights.moveCursor(QPointF(400, 300), false, Qt::cyan, HighlightStyle::circuit);
    QTRY_COMPARE(pointerLocation(), QPoint(400, 300));
    highlights.moveCursorSmoothly(QPointF(700, 500), 0.5, true, Qt::cyan, HighlightStyle::pulse);
    // The move lasts 500 ms and the clock has gone 256, about half way. The clock then stands
    // still, so the slow outside query cannot miss the moment.
    rig.env.clock.advance(256);
    const QPoint midway = pointerLocation();
    // Strictly between start and end: the pointer has neither stayed at 400 nor jumped to 700.
    QVERIFY2(midway.x() > 400 && midway.x() < 700, qPrintable(QDebug::toString(midway)));
    // 256 + 300 = 556 ms, past the end of the move.
    rig.env.clock.advance(300);
    QTRY_COMPARE(pointerLocation(), QPoint(700, 500));
    QVERIFY(highlights.cursorHighlight());
    QTRY_VERIFY(window_probe::xwininfo(highlights.cursorHighlight()->winId()).viewable);
    // A real click anywhere removes the pointer's highlight.
    QCOMPARE(QProcess::execute("xdotool", {"click", "1"}), 0);
    // The click hides the highlight but must leave the object in place, since it is dereferenced
    // here.
    QTRY_VERIFY(!highlights.cursorHighlight()->isVisible());
    (void)shown;
}

// The moc file is included below because the Q_OBJECT class is declared in this source file.
WT_TEST(TestScreenIntegration)
#include "TestScreenIntegration.moc"
