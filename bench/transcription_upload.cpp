// Main-thread cost of starting an upload of a 60 s recording (~480 KB of AAC):
// building the request and handing it to the worker must stay well under 1 ms.
#include "account/APITokenService.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/StyleManager.h"
#include "diagnostics/TimingLogService.h"
#include "diagnostics/TimingRecordStore.h"
#include "dictionary/CorrectionManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/linux/SystemClock.h"
#include "speech/OfflineTranscriptionService.h"
#include "transcription/APISessionManager.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {
// 491,520 bytes of filler, not playable audio. The multiplier is odd, so each run of 256 bytes
// holds every byte value once: 0, 131, 6, 137 and so on.
QByteArray dummyM4A() {
    QByteArray audio(480 * 1024, '\0');
    for (qsizetype i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 131) & 0xff);
    return audio;
}

// Members are built from top to bottom and many take references to earlier ones, so their order
// here matters: a service must stay below whatever it is given. The client comes last, in the
// constructor, because its dependencies are pointers to the other members.
struct Rig {
    QTemporaryDir dir;
    SystemClock clock;
    // Settings go to a fresh temporary directory, so values written by the benchmark stay out of
    // the user's own.
    Defaults defaults{dir.path()};
    NotificationCenter notifications;
    HttpSession systemSession{HttpSession::systemConfiguration()};
    NetworkMonitor monitor{defaults, clock, systemSession, nullptr, notifications};
    TimingLogService timingLog{clock};
    TimingRecordStore records{clock};
    APISessionManager sessions{defaults, clock, monitor, timingLog, records, notifications};
    APITokenService tokens{nullptr};
    StyleManager styles;
    CorrectionManager corrections;
    OfflineTranscriptionService offline{clock};
    DeviceUUIDManager deviceIds{defaults};
    LanguageMapper languages{defaults};
    AIKeyValidationService aiKeys{nullptr, clock};
    std::unique_ptr<TranscriptionService> client;

    Rig() {
        // Nothing listens there: each upload fails fast and the loop stays offline-safe.
        defaults.set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:1"));
        // Gives the token step of attemptTranscription something to find.
        tokens.saveValidatedToken(Secret(QStringLiteral("bench-token")));
        TranscriptionService::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.sessions = &sessions;
        d.network = &monitor;
        d.tokens = &tokens;
        d.styles = &styles;
        d.corrections = &corrections;
        d.offline = &offline;
        d.deviceIds = &deviceIds;
        d.languages = &languages;
        d.aiKeys = &aiKeys;
        d.notifications = &notifications;
        // A fixed size, as the program runs a QCoreApplication and has no screen to ask.
        d.screenSize = [] { return std::optional<QSize>(QSize(1920, 1080)); };
        client = std::make_unique<TranscriptionService>(d);
    }
};

// Built on the first call, shared by the benchmarks and never deleted, so no service is torn down
// while the program exits. The first call must come after the QCoreApplication exists; main sees
// to that.
Rig& rig() {
    static Rig* r = new Rig();
    return *r;
}

// attemptTranscription on the main thread: style, token, network check, request
// set-up and the hand-off of the body building to a worker.
void BM_AttemptTranscriptionMainThread(benchmark::State& state) {
    // Made once, outside the loop, and put into each request before the clock starts, so producing
    // the audio is not part of the figure.
    const QByteArray audio = dummyM4A();
    for (auto _ : state) {
        TranscriptionService::Request r;
        r.audioData = audio;
        r.fileName = QStringLiteral("rec.m4a");
        r.localUID = QStringLiteral("bench");
        r.mode = ProcessingMode::detectIntent;
        r.context = QStringLiteral("some selected text");
        // The callback writes to this local by reference, so the pass must not end before it is
        // set. The wait at the bottom of the loop ensures that, and also keeps uploads from
        // overlapping.
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        rig().client->attemptTranscription(std::move(r), [&done](const TranscriptionService::Result&) { done = true; });
        const auto end = std::chrono::steady_clock::now();
        // Only the call itself is reported, in seconds: 0.0002 here shows as 200 microseconds. The
        // wait for the upload to fail is left out.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}
// The count is fixed because the reported time hides the wait in each pass; a count chosen from
// that small figure could make the run very long.
BENCHMARK(BM_AttemptTranscriptionMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Handing a built upload to the session's worker, as the main thread does it.
void BM_HandOffBuiltRequest(benchmark::State& state) {
    const QByteArray body = dummyM4A();
    // The session that the rig's own session manager hands out, not one made for this benchmark.
    HttpSession& session = rig().sessions.session();
    for (auto _ : state) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:1/api/transcribe"));
        request.body = body;
        request.bearerToken = Secret(QStringLiteral("bench-token"));
        request.tag = APISessionManager::uploadTag;
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        // The request is filled in before the clock starts and moved in here, so the figure is the
        // cost of send() alone.
        session.send(std::move(request), nullptr, [&done](const HttpResponse&) { done = true; });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}
BENCHMARK(BM_HandOffBuiltRequest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The body itself, which the worker builds (reported for reference).
void BM_CreateMultipartBody(benchmark::State& state) {
    // The builder, the audio and the boundary are set up once, so the loop times nothing but
    // putting the body together. It runs on the calling thread here, with the library's own timing
    // and iteration count.
    TranscriptionRequest builder(rig().defaults, rig().deviceIds, rig().languages, rig().aiKeys);
    TranscriptionRequest::Inputs in;
    in.audio = dummyM4A();
    in.boundary = TranscriptionRequest::makeBoundary();
    in.localUID = QStringLiteral("bench");
    in.mode = ProcessingMode::detectIntent;
    // DoNotOptimize makes the compiler treat the body as used, so the work can't be dropped as
    // having no effect.
    for (auto _ : state) benchmark::DoNotOptimize(builder.createMultipartBody(in));
}
BENCHMARK(BM_CreateMultipartBody)->Unit(benchmark::kMicrosecond);
}  // namespace

// The order matters. The application object comes first because the rig's Qt services need it, and
// the empty log sink goes in before the rig so that messages from its set-up are dropped too.
// Sharing the defaults then builds the rig, which keeps that cost out of the first measured pass.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString&) {});
    Defaults::setShared(&rig().defaults);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
