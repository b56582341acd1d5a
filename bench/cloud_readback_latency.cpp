// Cloud read-back over loopback: from speak() to the audio handed to the player,
// split at the last byte of the vendor's reply. The stand-in vendor answers with
// an MP3 of a short sentence (espeak-ng, ffmpeg libmp3lame, made here), streamed
// without a length. Twenty read-backs; prints the median and the worst of each
// part. Needs a sound server (run it inside tests/desktop/run-in-desktop.sh).
#include "LocalService.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/SystemClock.h"
#include "speech/ElevenLabsService.h"
#include "speech/SpeechSynthesisService.h"
#include "transcription/HttpSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
// The key, in memory.
class MemorySecrets final : public SecretStore {
public:
    // Gives the same key for every name and calls `done` before returning, so no time for a real
    // secret store enters the figures.
    void read(const QString&, QObject*, std::function<void(ReadResult)> done) override {
        ReadResult r;
        r.secret = Secret(QStringLiteral("good-key"));
        done(r);
    }
    void write(const QString&, const Secret&, QObject*, std::function<void(WriteResult)> done) override { done({}); }
    void remove(const QString&, QObject*, std::function<void(WriteResult)> done) override { done({}); }
};

// Needs at least one value. For the twenty read-backs it takes v[10], the upper of the two middle
// values, without averaging them.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when it loads its multimedia backend, so it is set before anything
    // else of Qt is created.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wav = dir.filePath("s.wav"), mp3 = dir.filePath("s.mp3");
    // The audio is made before the timed loop, so neither program's run counts in the latency.
    if (QProcess::execute("espeak-ng", {"-w", wav, "Your meeting starts in five minutes."}) != 0 ||
        QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", mp3}) != 0)
        return 1;
    QFile audio(mp3);
    if (!audio.open(QIODevice::ReadOnly)) return 1;
    localservice::LocalService vendor;
    if (!vendor.start()) return 1;
    vendor.setSpeechAudio(audio.readAll());

    Defaults defaults(dir.filePath("settings"));
    defaults.set(ElevenLabsService::kBaseUrlKey, vendor.baseUrl());
    defaults.set(SpeechSynthesisService::kEngineKey, SpeechSynthesisService::kCloudEngine);
    defaults.set(SpeechSynthesisService::kCloudVoiceKey, QStringLiteral("v-a"));
    MemorySecrets secrets;
    SystemClock clock;
    HttpSession http(HttpSession::systemConfiguration());
    ElevenLabsService cloud({&defaults, &secrets, &http, &clock, QString()});
    PulseSoundPlayer sounds;
    QElapsedTimer timer;
    qint64 lastByte = 0, handedOver = 0;
    bool finished = false;
    // The arrival of the reply is seen from outside through a setting: the time is taken when the
    // value under kLastResponseKey changes. A later change in the same round replaces the earlier
    // time.
    QObject::connect(&defaults, &Defaults::valueChanged, [&](const QString& key) {
        if (key == ElevenLabsService::kLastResponseKey) lastByte = timer.nsecsElapsed();
    });
    SpeechSynthesisService speech({nullptr, &defaults, &secrets, &cloud,
                                   [&](const QByteArray& bytes, QString* error) {
                                       auto player = sounds.openData(bytes, error);
                                       // Taken after openData() returns, so opening the audio
                                       // counts in the second part.
                                       handedOver = timer.nsecsElapsed();
                                       return player;
                                   },
                                   {}});
    // The end of speaking is what releases the waiting loop below, so the next read-back starts
    // only after this one is over.
    QObject::connect(&speech, &SpeechSynthesisService::isSpeakingChanged, [&](bool on) {
        if (!on) finished = true;
    });
    std::vector<double> toLastByte, toPlayer;
    for (int i = 0; i < 20; ++i) {
        finished = false;
        // Cleared before the timer starts, so a round cannot reuse the times of the one before.
        lastByte = handedOver = 0;
        timer.start();
        speech.speak(QStringLiteral("Your meeting starts in five minutes."));
        while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Nanoseconds to milliseconds: 12,500,000 becomes 12.5.
        toLastByte.push_back(double(lastByte) / 1e6);
        // Both times count from the same start, so their difference is the part after the reply
        // has arrived.
        toPlayer.push_back(double(handedOver - lastByte) / 1e6);
    }
    std::printf("speak() to the last byte:           median %.1f ms, worst %.1f ms\n", median(toLastByte),
                *std::max_element(toLastByte.begin(), toLastByte.end()));
    std::printf("last byte to the player's start:    median %.1f ms, worst %.1f ms\n", median(toPlayer),
                *std::max_element(toPlayer.begin(), toPlayer.end()));
    return 0;
}
