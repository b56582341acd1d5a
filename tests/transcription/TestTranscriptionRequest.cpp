#include "NetRig.h"
#include "app/AppInfo.h"
#include "support/TestRegistry.h"

#include <QTest>

Q_DECLARE_METATYPE(ProcessingMode)

namespace {
// Lines, each ended by CR LF, as the wire carries them.
QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) out += QByteArray(l) + "\r\n";
    return out;
}

const QByteArray kAudio("\x00\x01M4A\r\n--not-a-boundary\xff", 22);

QByteArray audioPart() {
    return crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                 "Content-Disposition: form-data; name=\"audio\"; filename=\"audio.m4a\"", "Content-Type: audio/mp4", ""}) +
           kAudio + "\r\n";
}

Style sampleStyle(const QString& instruction = QStringLiteral("Write formally.")) {
    Style s;
    s.id = QUuid(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    s.name = QStringLiteral("Formal");
    s.instruction = instruction;
    s.isProcessingDefault = true;
    s.isTranslationDefault = true;
    return s;
}
}  // namespace

class TestTranscriptionRequest : public QObject {
    Q_OBJECT
private slots:
    // The complete upload as it reaches the service, one golden body per mode.
    void goldenBodies_data() {
        QTest::addColumn<ProcessingMode>("mode");
        QTest::addColumn<QByteArray>("golden");
        const QByteArray tail = crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                      "Content-Disposition: form-data; name=\"improve_text\"", "", "false",
                                      "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                      "Content-Disposition: form-data; name=\"privacy\"", "", "false",
                                      "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                      "Content-Disposition: form-data; name=\"key_used\"", "", "right_option_key",
                                      "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                      "Content-Disposition: form-data; name=\"application_name\"", "", "Text Editor",
                                      "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                      "Content-Disposition: form-data; name=\"application_window_id\"", "", "0x3a00007",
                                      "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE--"});
        auto head = [](const char* mode) {
            return audioPart() + crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"language\"", "", "en",
                                       "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"device_uuid\"", "",
                                       "11111111-2222-3333-4444-555555555555",
                                       "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"local_uid\"", "", "dictation-7",
                                       "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"mode\"", "", mode});
        };
        const QByteArray context = crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                         "Content-Disposition: form-data; name=\"context\"", "", "Dear Sam, \"quoted\" & more"});
        const QByteArray style = crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"style[id]\"", "",
                                       "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                                       "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"style[name]\"", "", "Formal",
                                       "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"style[content]\"", "", "Write formally."});
        QTest::newRow("transcription: no context part") << ProcessingMode::transcribeOnly << head("transcription") + tail;
        QTest::newRow("processing: context and style") << ProcessingMode::detectIntent << head("processing") + context + style + tail;
        QTest::newRow("action: context, no style") << ProcessingMode::action << head("action") + context + tail;
        QTest::newRow("translation: context and style") << ProcessingMode::translation << head("translation") + context + style + tail;
        QTest::newRow("screen intelligence: screen size before context")
            << ProcessingMode::screenIntelligence
            << head("screen_intelligence") +
                   crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                         "Content-Disposition: form-data; name=\"screen_width\"", "", "1440",
                         "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                         "Content-Disposition: form-data; name=\"screen_height\"", "", "900"}) +
                   context + tail;
    }
    void goldenBodies() {
        QFETCH(ProcessingMode, mode);
        QFETCH(QByteArray, golden);
        NetRig rig;
        rig.styles.setStyles({sampleStyle()});
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok-golden")));
        TranscriptionService::Request r;
        r.audioData = kAudio;
        r.fileName = QStringLiteral("rec-2026.m4a");
        r.localUID = QStringLiteral("dictation-7");
        r.mode = mode;
        r.context = QStringLiteral("Dear Sam, \"quoted\" & more");
        r.keyUsed = KeyUsed(KeyUsed::Kind::rightOptionKey);
        r.applicationName = QStringLiteral("Text Editor");
        r.bundleIdentifier = QStringLiteral("org.example.editor");
        r.windowIdentifier = QStringLiteral("0x3a00007");
        const auto result = rig.transcribe(r);
        QVERIFY(result.response);
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded[0].body, golden);
        QCOMPARE(recorded[0].header("content-type"),
                 QByteArray("multipart/form-data; boundary=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
        QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer tok-golden"));
        QCOMPARE(recorded[0].header("user-agent"), AppInfo::userAgent().toUtf8());
        QVERIFY(!rig.logs.lines.join('\n').contains("tok-golden"));
        QVERIFY(!rig.logs.lines.join('\n').contains("Dear Sam"));
    }

    void emptyContextIsAnEmptyPart() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.mode = ProcessingMode::action;
        const QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("--B\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\n\r\n--B\r\n"));
        QVERIFY(body.endsWith("--B--\r\n"));
        QVERIFY(!body.contains("screen_width"));
    }

    void settingsDecideTheValues() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.mode = ProcessingMode::screenIntelligence;  // no screen: no size parts
        rig.env.defaults->set("SelectedLanguage", "German");
        rig.env.defaults->set("ImproveTextEnabled", "true");  // text, not a Boolean
        rig.env.defaults->set("PrivacyModeEnabled", true);
        QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"language\"\r\n\r\nde\r\n"));
        QVERIFY(body.contains("name=\"improve_text\"\r\n\r\nfalse\r\n"));
        QVERIFY(body.contains("name=\"privacy\"\r\n\r\ntrue\r\n"));
        QVERIFY(!body.contains("screen_width"));
        rig.env.defaults->set("audio_input_source", "system");
        body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"language\"\r\n\r\nauto\r\n"));
    }

    void styleWithEmptyInstructionStillWritesContent() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.style = sampleStyle(QString());
        const QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"style[content]\"\r\n\r\n\r\n--B"));
    }

    void customProvider_data() {
        QTest::addColumn<bool>("transcribeOnly");
        QTest::addColumn<bool>("improveText");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("written");
        QTest::newRow("transcription without improve: never") << true << false << true << "openai" << "gpt" << "sk-1" << false;
        QTest::newRow("transcription with improve") << true << true << true << "openai" << "gpt" << "sk-1" << true;
        QTest::newRow("processing, all set") << false << false << true << "openai" << "gpt" << "sk-1" << true;
        QTest::newRow("providers disabled") << false << false << false << "openai" << "gpt" << "sk-1" << false;
        QTest::newRow("no provider") << false << false << true << "" << "gpt" << "sk-1" << false;
        QTest::newRow("no model") << false << false << true << "openai" << "" << "sk-1" << false;
        QTest::newRow("no stored key") << false << false << true << "openai" << "gpt" << "" << false;
    }
    void customProvider() {
        QFETCH(bool, transcribeOnly);
        QFETCH(bool, improveText);
        QFETCH(bool, enabled);
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(bool, written);
        NetRig rig;
        rig.env.defaults->set("ai_providers_enabled", enabled);
        rig.env.defaults->set("selected_ai_provider", provider);
        rig.env.defaults->set("selected_ai_model", model);
        rig.env.defaults->set("ImproveTextEnabled", improveText);
        if (!key.isEmpty()) rig.aiKeys.saveAPIKey(Secret(key), provider);
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.mode = transcribeOnly ? ProcessingMode::transcribeOnly : ProcessingMode::detectIntent;
        const QByteArray body = builder.createMultipartBody(in);
        const auto parts = localservice::parseMultipart(body, "B");
        QStringList names;
        QByteArray apikey;
        for (const auto& p : parts) {
            names << QString::fromUtf8(p.name);
            if (p.name == "custom_ai_provider[apikey]") apikey = p.data;
        }
        QCOMPARE(names.contains("custom_ai_provider[provider]"), written);
        QCOMPARE(names.contains("custom_ai_provider[model]"), written);
        QCOMPARE(names.contains("custom_ai_provider[apikey]"), written);
        if (written) {
            QCOMPARE(apikey, key.toUtf8());
            QCOMPARE(names.last(), QStringLiteral("custom_ai_provider[apikey]"));
        }
        // The user's key never reaches a log line.
        if (!key.isEmpty()) QVERIFY(!rig.logs.lines.join('\n').contains(key));
    }
};

WT_TEST(TestTranscriptionRequest)
#include "TestTranscriptionRequest.moc"
