/*
 * Tests the cloud voice client against a scripted local service, from the request it sends to the
 * state it leaves behind. A test builds a CloudVoiceRig, may queue a reply or change a setting,
 * calls the client and waits for the callback, then checks the result, the requests the service
 * saw, the stored outcome line and the cache file. The rig's defaults, cache folder and service
 * outlive a single client, so a test can replace the client and see what was kept. Queued replies
 * must be in place before the call they are meant for.
 */
#include "CloudVoiceRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

using localservice::ScriptedReply;

namespace {
QStringList names(const QList<ElevenLabsVoice>& voices) {
    QStringList n;
    for (const auto& v : voices) n << v.name;
    return n;
}

// Turns the asynchronous call into a blocking one: the callback fills the local optional while the
// event loop runs. The callback refers to a local variable, so this function must not return while
// an answer can still arrive; the wait gives it up to 10 seconds.
ElevenLabsService::SpeechResult speak(CloudVoiceRig& rig, const QString& text, const QString& voice) {
    std::optional<ElevenLabsService::SpeechResult> result;
    rig.client->generateSpeech(text, voice, QStringLiteral("eleven_multilingual_v2"), nullptr,
                               [&result](ElevenLabsService::SpeechResult r) { result = std::move(r); });
    // QTRY_VERIFY_WITH_TIMEOUT contains a bare return, which does not compile in a function that
    // returns a value. The lambda takes that return, so after a timeout control still reaches the
    // next line and a default result is handed back.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
    return result.value_or(ElevenLabsService::SpeechResult{});
}
}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills the table
// for the slot of the same name, which then runs once per row.
class TestElevenLabsService : public QObject {
    Q_OBJECT
private slots:
    // The list comes back sorted by code point, is cached, and a new client shows the cache before any fetch.
    void fetchSortsCachesAndReloads() {
        CloudVoiceRig rig;
        QSignalSpy changed(rig.client.get(), &ElevenLabsService::changed);
        bool done = false;
        rig.client->fetchVoices([&done] { done = true; });
        // Loading is reported as soon as fetchVoices returns, before the event loop has run, and
        // must be over by the time the callback has been seen.
        QVERIFY(rig.client->isLoadingVoices());
        QTRY_VERIFY(done);
        QVERIFY(!rig.client->isLoadingVoices());
        // Code point order puts capitals first: Z is 0x5A and b is 0x62, so "Zoe" comes before
        // "bram". A locale-aware or case-insensitive sort would swap them.
        QCOMPARE(names(rig.client->voices()), (QStringList{"Aria", "Zoe", "bram"}));
        QVERIFY(!rig.client->voices()[1].preview_url);  // null is absent
        QVERIFY(!rig.client->lastError());
        // Only the end of the line is compared, because what stands before the closing bracket
        // varies from run to run.
        QVERIFY(rig.env.defaults->stringOr(ElevenLabsService::kLastResponseKey)
                    .endsWith("] Status: 200 OK | Action: Fetch Voices | Count: 3"));
        const auto sent = rig.service.requests("GET", "/v1/voices");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].query, QStringLiteral("show_legacy=true"));
        QCOMPARE(sent[0].header("xi-api-key"), QByteArray("good-key"));
        QCOMPARE(sent[0].header("content-type"), QByteArray("application/json"));
        // The key travels in its own header only, so no authorization header may appear.
        QVERIFY(sent[0].header("authorization").isEmpty());

        QFile file(rig.cache.filePath(ElevenLabsService::kCacheFileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The cache is a bare array in sorted order. QJsonObject writes its keys alphabetically,
        // which makes a byte comparison possible, and an absent preview_url is left out rather
        // than written as null.
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact),
                 QByteArray(R"([{"name":"Aria","voice_id":"v-a"},{"name":"Zoe","voice_id":"v-z"},)"
                            R"({"name":"bram","voice_id":"v-b"}])"));
        // The new client must have its list as soon as it is built. The request count below is
        // still 1, so the names came from the cache file and not from a second fetch.
        rig.makeClient();
        QCOMPARE(names(rig.client->voices()), (QStringList{"Aria", "Zoe", "bram"}));
        QCOMPARE(rig.service.requests("GET", "/v1/voices").size(), 1);
    }

    void fetchFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("detail object with a message") << 500 << QByteArray(R"({"detail":{"message":"busy"}})")
                                                      << "good-key" << "API Error: busy";
        QTest::newRow("detail string") << 500 << QByteArray(R"({"detail":"overloaded"})") << "good-key"
                                       << "API Error: overloaded";
        QTest::newRow("not JSON") << 500 << QByteArray("oops") << "good-key" << "API Error: HTTP 500";
        // A faulty vendor's megabytes would be shown and stored whole: the message is cut.
        QTest::newRow("a message of 500 characters is whole")
            << 500 << QByteArray(R"({"detail":")" + QByteArray(500, 'x') + R"("})") << "good-key"
            << "API Error: " + QString(500, 'x');
        // The cut keeps 500 characters and adds one ellipsis, so 100,000 characters become 501
        // after the prefix. Together with the row before, this pins the limit: exactly 500 stays
        // unmarked.
        QTest::newRow("a longer message is cut and marked")
            << 500 << QByteArray(R"({"detail":{"message":")" + QByteArray(100'000, 'y') + R"("}})") << "good-key"
            << "API Error: " + QString(500, 'y') + QChar(0x2026);
        // Status 0 means that no reply is queued, so the service's own answer to a wrong key is
        // tested. The user sees a fixed text here, not the vendor's message.
        QTest::newRow("bad key") << 0 << QByteArray() << "bad-key" << "Invalid API Key. Please check your credentials.";
        // The status is fine but the one voice lacks its voice_id, so the whole reply is refused
        // instead of giving a partial list.
        QTest::newRow("200 that is no voice list") << 200 << QByteArray(R"({"voices":[{"name":"x"}]})") << "good-key"
                                                   << "Failed to process API response.";
    }
    // A failed fetch keeps the old list, reports the description and leaves the outcome line.
    void fetchFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, error);
        CloudVoiceRig rig(key);
        if (status != 0) rig.service.enqueue("GET", "/v1/voices", ScriptedReply::json(status, body));
        bool done = false;
        rig.client->fetchVoices([&done] { done = true; });
        // The callback also fires on failure; a caller waiting for it would otherwise hang.
        QTRY_VERIFY(done);
        QCOMPARE(rig.client->lastError().value_or(QString()), error);
        QVERIFY(rig.client->voices().isEmpty());
        QVERIFY(!rig.client->isLoadingVoices());
        QVERIFY(rig.env.defaults->stringOr(ElevenLabsService::kLastResponseKey)
                    .endsWith("] Error: " + error + " | Action: Fetch Voices"));
        // A failed fetch must not write a cache file, or the next client would start from it.
        QVERIFY(!QFile::exists(rig.cache.filePath(ElevenLabsService::kCacheFileName)));
    }

    // Without a stored key nothing is sent and nothing is published.
    void fetchWithoutKeySendsNothing() {
        CloudVoiceRig rig(QString{});
        QSignalSpy changed(rig.client.get(), &ElevenLabsService::changed);
        bool done = false;
        rig.client->fetchVoices([&done] { done = true; });
        // The callback comes even though there is nothing to wait for, so a caller can rely on it
        // in every case tested here.
        QTRY_VERIFY(done);
        QVERIFY(rig.logs.contains("❌ ElevenLabs: No API key set"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(rig.service.requests().isEmpty());
    }

    void corruptCacheLeavesTheListEmpty() {
        CloudVoiceRig rig;
        QFile file(rig.cache.filePath(ElevenLabsService::kCacheFileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This is valid JSON, but voice_id is a number where a string is required. The failure
        // therefore comes from decoding the record, not from parsing the text.
        QVERIFY(file.write("[{\"voice_id\":1}]") > 0);
        // Closing flushes the bytes to disk; the client built next reads the file by its path and
        // could otherwise find it empty.
        file.close();
        rig.makeClient();
        QVERIFY(rig.client->voices().isEmpty());
        QVERIFY(rig.logs.anyStartsWith("❌ ElevenLabs: Failed to load cache: "));
    }

    // The body, headers and trace of a spoken text; a missing request id reads N/A.
    void speechRequestAndTrace() {
        CloudVoiceRig rig;
        rig.service.setSpeechAudio(QByteArray(3000, 'm'));
        // An old error is planted so that its removal after a successful request can be seen
        // below.
        rig.env.defaults->set(ElevenLabsService::kLastErrorKey, QStringLiteral("old"));
        auto result = speak(rig, "Hi", "v-a");
        QVERIFY(!result.error);
        QCOMPARE(result.audio.size(), 3000);
        const auto sent = rig.service.requests("POST", rig.speechPath("v-a"));
        QCOMPARE(sent.size(), 1);
        // The keys are in alphabetical order at both levels, as QJsonObject writes them, so the
        // body can be compared byte for byte.
        QCOMPARE(sent[0].body, QByteArray(R"({"model_id":"eleven_multilingual_v2","text":"Hi",)"
                                          R"("voice_settings":{"similarity_boost":0.75,"stability":0.5}})"));
        QCOMPARE(sent[0].header("xi-api-key"), QByteArray("good-key"));
        QCOMPARE(sent[0].header("accept"), QByteArray("audio/mpeg"));
        QCOMPARE(sent[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(!rig.env.defaults->containsStored(ElevenLabsService::kLastErrorKey));
        QVERIFY(rig.env.defaults->stringOr(ElevenLabsService::kLastResponseKey)
                    .endsWith("] Status: 200 | Request ID: req-1 | Size: 3000 bytes"));
        // The key was sent in a header, yet no log line may contain it.
        for (const QString& line : rig.logs.lines()) QVERIFY2(!line.contains("good-key"), qPrintable(line));

        // This reply carries no request id header, unlike the service's default answer, which gave
        // req-1 above.
        ScriptedReply bare;
        bare.body = "abc";
        rig.service.enqueue("POST", rig.speechPath("v-a"), bare);
        result = speak(rig, "Hi", "v-a");
        QCOMPARE(result.audio, QByteArray("abc"));
        QVERIFY(rig.env.defaults->stringOr(ElevenLabsService::kLastResponseKey)
                    .endsWith("] Status: 200 | Request ID: N/A | Size: 3 bytes"));
    }

    void speechFailures_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");  // lastElevenLabsError afterwards; "-" unchanged
        QTest::addColumn<bool>("sent");
        // A null key and an empty one are separate rows, and both must be refused with the same
        // text before anything is sent.
        QTest::newRow("no key") << QString() << "v-a" << "" << "Please enter your ElevenLabs API Key."
                                << "Please enter your ElevenLabs API Key." << false;
        QTest::newRow("empty key") << "" << "v-a" << "" << "Please enter your ElevenLabs API Key."
                                   << "Please enter your ElevenLabs API Key." << false;
        // For speech the vendor's own message is passed on, while a voice fetch with the same key
        // gives a fixed text.
        QTest::newRow("bad key: the vendor's message") << "bad-key" << "v-a" << "" << "API Error: Invalid API key"
                                                       << "API Error: Invalid API key" << true;
        QTest::newRow("unknown voice") << "good-key" << "v-q" << "" << "API Error: voice not found"
                                       << "API Error: voice not found" << true;
        QTest::newRow("a voice id that climbs out of its segment")
            << "good-key" << "../../v1/user" << "" << "Invalid URL configuration." << "-" << false;
        QTest::newRow("a voice id with a slash") << "good-key" << "v-a/x" << "" << "Invalid URL configuration."
                                                 << "-" << false;
        // One character over the longest id that voiceIdForm accepts, which is 64.
        QTest::newRow("65 characters") << "good-key" << QString(65, 'a') << "" << "Invalid URL configuration."
                                       << "-" << false;
        QTest::newRow("plain http to another host")
            << "good-key" << "v-a" << "http://192.0.2.1" << "Invalid URL configuration." << "-" << false;
    }
    // Refused requests store their description; an address the key must not travel to is never contacted.
    void speechFailures() {
        QFETCH(QString, key);
        QFETCH(QString, voice);
        QFETCH(QString, base);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        QFETCH(bool, sent);
        CloudVoiceRig rig(key);
        // The client already exists here, so the base address has to be read when a request is
        // made, not when the client is built.
        if (!base.isEmpty()) rig.env.defaults->set(ElevenLabsService::kBaseUrlKey, base);
        // A known value makes both outcomes visible: a row with "-" must leave "before" in place,
        // any other row must overwrite it.
        rig.env.defaults->set(ElevenLabsService::kLastErrorKey, QStringLiteral("before"));
        const auto result = speak(rig, "Hi", voice);
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), error);
        QCOMPARE(rig.env.defaults->stringOr(ElevenLabsService::kLastErrorKey), stored == "-" ? "before" : stored);
        // The count of requests means something only once the traffic has settled; checked
        // earlier, a request still on its way would be missed.
        QVERIFY(rig.settled());
        QCOMPARE(!rig.service.requests().isEmpty(), sent);
    }

    // The accepted form is 1 to 64 ASCII letters, digits, dashes and underscores. Dots, percent
    // signs, slashes and question marks would change the meaning of the address the id is placed
    // in.
    void voiceIdForm_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("vendor id") << "21m00Tcm4TlvDq8ikWAM" << true;
        QTest::newRow("dash and underscore") << "a-b_c" << true;
        QTest::newRow("64 characters") << QString(64, 'x') << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "a.b" << false;
        QTest::newRow("percent escape") << "%2e%2e" << false;
        // A check built on QChar::isLetter would let this one through, so the range has to be
        // limited to ASCII.
        QTest::newRow("non-ASCII letter") << "vö" << false;
        QTest::newRow("query") << "a?b" << false;
    }
    void voiceIdForm() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(ElevenLabsService::isValidVoiceId(id), valid);
    }

    // A cancelled request never answers, even when its reply comes.
    void cancelledSpeechNeverAnswers() {
        CloudVoiceRig rig;
        ScriptedReply late;
        late.body = "late";
        // The delay leaves time to cancel after the request has arrived and before its answer is
        // sent.
        late.delayMs = 300;
        rig.service.enqueue("POST", rig.speechPath("v-a"), late);
        bool answered = false;
        const auto id = rig.client->generateSpeech("Hi", "v-a", "m", nullptr,
                                                   [&answered](ElevenLabsService::SpeechResult) { answered = true; });
        // Waiting for the request to arrive makes sure the cancel hits one in flight; cancelling
        // sooner might only stop it from being sent.
        QVERIFY(rig.service.waitForRequests("POST", rig.speechPath("v-a"), 1));
        rig.client->cancel(id);
        QVERIFY(rig.settled());
        // A callback already posted to the event loop would run here, so the flag is read only
        // after it had its chance.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!answered);
        // A cancelled request leaves no outcome line either.
        QVERIFY(!rig.env.defaults->containsStored(ElevenLabsService::kLastResponseKey));
    }
};

WT_TEST(TestElevenLabsService)
#include "TestElevenLabsService.moc"
