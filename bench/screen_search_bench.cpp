// From a screen-intelligence reply to the last highlight on screen: a 1280 x 800
// picture of about 200 words of 13 px interface text, the reply's two keywords
// found by the real recogniser, the highlights placed. Goal: under 1.5 s. A variant puts
// half of the text light on a dark panel.
// Reports the recognition's share of the whole. Run with QT_QPA_PLATFORM=offscreen.
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/ScreenGeometry.h"
#include "screen/HighlightWindow.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/TextRecognitionService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
const QStringList kWords = QStringLiteral(
    "File Edit View Window Help Open Save Close Print Export Import Settings Account Profile Search Filter Sort Name "
    "Date Size Kind Shared Recent Documents Downloads Desktop Pictures Music Movies Trash Cloud Projects Archive Notes "
    "Draft Review Approved Pending Total Amount Due Paid Customer Order Shipping Address Phone Email Message Reply "
    "Forward Delete Move Copy Paste Undo Redo Bold Italic Underline Font Color Table Chart Insert Format Tools")
                                  .split(u' ');

// `darkPanel`: the right column is a dark panel of light text, as in a dark-themed window.
QImage screenPicture(bool darkPanel) {
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    if (darkPanel) p.fillRect(600, 0, 680, 800, QColor(40, 42, 46));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    int word = 0;
    // Ten panels of two columns of short lines: about 200 words.
    for (int row = 0; row < 20; ++row) {
        for (int column = 0; column < 2; ++column) {
            QStringList line;
            for (int i = 0; i < 5; ++i) line << kWords.at((word++ * 7) % kWords.size());
            if (row == 7 && column == 1) line[2] = QStringLiteral("Invoice");
            if (row == 15 && column == 0) line[1] = QStringLiteral("Session");
            p.setPen(darkPanel && column == 1 ? QColor(225, 225, 225) : QColor(30, 30, 30));
            p.drawText(60 + column * 620, 40 + row * 36, line.join(u' '));
        }
    }
    return image;
}

class PrimaryOnly final : public ScreenGeometry {
public:
    std::optional<QRect> primaryScreen() const override { return QRect(0, 0, 1280, 800); }
    std::optional<QRect> primaryScreenAvailable() const override { return primaryScreen(); }
    bool isCompositing() const override { return true; }
    double refreshRate() const override { return 60; }
    void keepOutOfTaskbarAndPager(WId) override {}
    void presentAsNotification(WId) override {}
};

struct Setup {
    Setup() : defaults(dir.path()) {
        Log::setSink([](const QString&) {});
        Platform p;
        p.clock = &clock;
        p.defaults = &defaults;
        p.screenGeometry = &geometry;
        Platform::install(p);
    }
    QTemporaryDir dir;
    Defaults defaults;
    SystemClock clock;
    PrimaryOnly geometry;
};

void ReplyToLastHighlight(benchmark::State& state) {
    static Setup setup;
    TesseractTextRecognizer recognizer({double(state.range(0)), state.range(1) != 0});
    TextRecognitionService recognition(&recognizer);
    ScreenIntelligenceService highlights;
    const QImage image = screenPicture(state.range(2) != 0);
    double recognitionSeconds = 0, totalSeconds = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        QElapsedTimer total;
        total.start();
        QEventLoop loop;
        double recognised = 0;
        const quint64 search = highlights.beginSearch();
        QElapsedTimer recognitionTimer;
        recognitionTimer.start();
        recognition.findTexts({"Invoice", "Session"}, image, [&](TextRecognitionService::Matches m) {
            recognised = recognitionTimer.elapsed() / 1000.0;
            QList<QRectF> rects;
            for (const QList<QRectF>& r : m) rects << r;
            found = rects.size();
            highlights.highlightSmart(rects, Qt::cyan, HighlightStyle::boundingBox, search);
            loop.quit();
        });
        loop.exec();
        QCoreApplication::processEvents();  // the windows' first frames
        const double seconds = total.elapsed() / 1000.0;
        state.SetIterationTime(seconds);
        recognitionSeconds += recognised;
        totalSeconds += seconds;
    }
    state.counters["recognition_share"] = totalSeconds > 0 ? recognitionSeconds / totalSeconds : 0;
    state.counters["places_found"] = double(found);
}
}  // namespace

// Upscale factor, sparse segmentation (1) or automatic page layout (0), a dark panel (1: read twice).
BENCHMARK(ReplyToLastHighlight)
    ->ArgNames({"upscale", "sparse", "dark"})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 0, 0})
    ->Args({1, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
