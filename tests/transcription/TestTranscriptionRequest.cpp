/*
 * Checks the multipart/form-data upload that carries a dictation to the service, down to single
 * bytes. Two tests go the whole way: rig.transcribe() sends a request through the client, and the
 * rig's local service hands back what arrived. The others call
 * TranscriptionRequest::createMultipartBody() directly with the short boundary "B" and look for
 * parts in the returned bytes. Settings, keys and styles go into a NetRig beforehand, because they
 * decide which parts are written. The log is examined as well, since tokens, provider keys and
 * context text must stay out of it.
 */
#include "NetRig.h"
#include "app/AppInfo.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>

// Registers the enum with Qt's meta-type system, so that it can be the type of a test data column
// and be read back with QFETCH.
Q_DECLARE_METATYPE(ProcessingMode)

namespace {
// Lines, each ended by CR LF, as the wire carries them.
QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    // An empty string in the list becomes a bare CR LF, which is the blank line that separates a
    // part's headers from its data.
    for (const char* l : lines) out += QByteArray(l) + "\r\n";
    return out;
}

// The length is given explicitly because the first byte is NUL: without it the constructor would
// stop there and yield an empty array. The CR LF followed by two dashes imitates the start of a
// delimiter, so a body reader that splits on less than the full boundary would cut the audio
// short.
const QByteArray kAudio("\x00\x01M4A\r\n--not-a-boundary\xff", 22);

// The audio goes in as raw bytes between text lines, so it is appended outside crlf(), whose C
// strings would end at the NUL. The CR LF after it belongs to the next delimiter and not to the
// data.
QByteArray audioPart() {
    return crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                 "Content-Disposition: form-data; name=\"audio\"; filename=\"audio.m4a\"", "Content-Type: audio/mp4", ""}) +
           kAudio + "\r\n";
}

// A byte sequence as readable text: CR, LF and other control bytes escaped.
QByteArray visible(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) {
        // Plain char may be signed, in which case 0xff would be negative and count as less than
        // 0x20, and its hex text would come out wrong. As unsigned it is 255 and prints as \xff; a
        // byte of 1 is padded to \x01.
        const auto u = static_cast<unsigned char>(c);
        // A backslash is doubled further down, so that a literal backslash in the body can't be
        // mistaken for an escape written here.
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (u < 0x20 || u >= 0x7f) out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else out += c;
    }
    return out;
}

// Where two bodies first part ways, with a window of each around that offset.
QByteArray firstDifference(const QByteArray& actual, const QByteArray& expected) {
    // Bounds the scan to the shorter body. If one body is a prefix of the other, the scan stops at
    // this length, and the differing sizes in the message tell the reader why.
    const qsizetype common = std::min(actual.size(), expected.size());
    qsizetype at = 0;
    while (at < common && actual[at] == expected[at]) ++at;
    // Starts up to 40 bytes before the difference, clamped at the beginning of the body. A
    // difference at byte 100 shows bytes 60 to 159 of both bodies; one at byte 10 shows bytes 0 to
    // 99.
    const qsizetype from = std::max<qsizetype>(0, at - 40);
    return "bodies differ at byte " + QByteArray::number(at) + " (actual " + QByteArray::number(actual.size()) +
           " bytes, expected " + QByteArray::number(expected.size()) + ") from byte " + QByteArray::number(from) +
           ":\n   actual:   " + visible(actual.mid(from, 100)) + "\n   expected: " + visible(expected.mid(from, 100));
}

// Keeps order and duplicates, so comparing the result with an expected list also proves how often
// such a line was logged.
QStringList linesStartingWith(const QStringList& lines, const QString& prefix) {
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix)) out << l;
    return out;
}

// The values here reappear literally in the golden bodies of goldenBodies_data(), so a change to
// one has to be made in both places.
TranscriptionService::Request sampleRequest(ProcessingMode mode) {
    TranscriptionService::Request r;
    r.audioData = kAudio;
    // The golden bodies carry the fixed name audio.m4a instead, so this name must not show up in
    // the upload.
    r.fileName = QStringLiteral("rec-2026.m4a");
    r.localUID = QStringLiteral("dictation-7");
    r.mode = mode;
    // Quotes and an ampersand show that part data is written as it is, without escaping.
    r.context = QStringLiteral("Dear Sam, \"quoted\" & more");
    r.keyUsed = KeyUsed(KeyUsed::Kind::rightOptionKey);
    r.applicationName = QStringLiteral("Text Editor");
    // No golden part holds this value; if the client began to send it, the byte comparison would
    // fail.
    r.bundleIdentifier = QStringLiteral("org.example.editor");
    r.windowIdentifier = QStringLiteral("0x3a00007");
    return r;
}

// The instruction is a parameter so that a test can pass an empty one and still get a complete
// style otherwise.
Style sampleStyle(const QString& instruction = QStringLiteral("Write formally.")) {
    Style s;
    // Written in lower case with braces on purpose: the upload must carry the id in upper case
    // without them, as the style[id] part of the golden body shows.
    s.id = QUuid(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    s.name = QStringLiteral("Formal");
    s.instruction = instruction;
    // One style is the default for both processing and translation, so the same list serves the
    // rows of both modes.
    s.isProcessingDefault = true;
    s.isTranslationDefault = true;
    return s;
}
}  // namespace

// Qt Test runs the private slots, and a slot with a _data partner runs once per row. Test methods
// build their own NetRig as a local, so settings, logs and recorded requests do not carry over
// from one row to the next.
class TestTranscriptionRequest : public QObject {
    Q_OBJECT
private slots:
    // The complete upload as it reaches the service, one golden body per mode.
    void goldenBodies_data() {
        QTest::addColumn<ProcessingMode>("mode");
        QTest::addColumn<QByteArray>("golden");
        // The parts that close the body in all five modes. The last line ends in two extra dashes,
        // which marks the end of the multipart body. Both switches are "false" because
        // goldenBodies() turns neither setting on.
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
        // The parts before the mode-dependent ones, with the audio first. The argument is the
        // mode's name on the wire, which can differ from the enum's: detectIntent travels as
        // "processing".
        auto head = [](const char* mode) {
            return audioPart() + crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                                       "Content-Disposition: form-data; name=\"language\"", "", "english",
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
        // Order matters, because the bodies are compared byte for byte. This row has neither
        // context nor style, although the sample request has a context and the rig has a default
        // style.
        QTest::newRow("transcription: no context part") << ProcessingMode::transcribeOnly << head("transcription") + tail;
        QTest::newRow("processing: context and style") << ProcessingMode::detectIntent << head("processing") + context + style + tail;
        QTest::newRow("action: context, no style") << ProcessingMode::action << head("action") + context + tail;
        QTest::newRow("translation: context and style") << ProcessingMode::translation << head("translation") + context + style + tail;
        // The size parts stand between mode and context. No style part follows, even though the
        // default styles are switched on for this row too.
        QTest::newRow("screen intelligence: screen size before context")
            << ProcessingMode::screenIntelligence
            << head("screen_intelligence") +
                   crlf({"--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                         "Content-Disposition: form-data; name=\"screen_width\"", "", "1440",
                         "--AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
                         "Content-Disposition: form-data; name=\"screen_height\"", "", "900"}) +
                   context + tail;
    }
    // Sends one sample request in the row's mode and compares what the service received with the
    // golden body, then checks the headers and what the log tells about the upload.
    void goldenBodies() {
        QFETCH(ProcessingMode, mode);
        QFETCH(QByteArray, golden);
        NetRig rig;
        rig.styles.setStyles({sampleStyle()});
        // A mode's default style applies only with the quick-style switches on.
        rig.styles.setQuickStyleEnabled(true);
        rig.styles.setProcessingQuickStyleEnabled(true);
        rig.styles.setTranslationQuickStyleEnabled(true);
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok-golden")));
        // Hooked onto the rig's session before sending, so that the upload itself is captured. The
        // count further down proves that it went through this session and that it went once.
        std::vector<HttpRequest> sent;
        NetRig::recordRequests(rig.sessions.session(), sent);
        const auto result = rig.transcribe(sampleRequest(mode));
        QVERIFY(result.response);
        QCOMPARE(sent.size(), size_t(1));  // on the tuned session
        QCOMPARE(sent[0].timeoutMs, 30'000);
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 1);
        // Compared with a plain == inside QVERIFY2, so that a failure prints the escaped window
        // around the first difference instead of a long binary dump.
        QVERIFY2(recorded[0].body == golden, firstDifference(recorded[0].body, golden).constData());
        QCOMPARE(recorded[0].header("content-type"),
                 QByteArray("multipart/form-data; boundary=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"));
        QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer tok-golden"));
        QCOMPARE(recorded[0].header("user-agent"), AppInfo::userAgent().toUtf8());
        // No header of our own beyond these; the rest are the HTTP client's.
        const QByteArrayList allowed{"authorization", "user-agent", "content-type", "host",
                                     "content-length", "accept", "accept-encoding"};
        // The list is in lower case and contains() is case-sensitive, so the recorded header names
        // are expected in lower case as well.
        for (const QByteArray& name : recorded[0].headers.keys()) QVERIFY2(allowed.contains(name), name.constData());
        QVERIFY(!rig.logs.lines().join('\n').contains("tok-golden"));
        QVERIFY(!rig.logs.lines().join('\n').contains("Dear Sam"));
        // The payload summary: the device id cut to 8 characters, the provider block
        // as configured or null, and the size of the whole body.
        QVERIFY(rig.logs.contains("📡 API PAYLOAD SENT:"));
        // Only the first group of 11111111-2222-3333-4444-555555555555 may be logged; the next
        // check makes sure the full id appears nowhere.
        QVERIFY(rig.logs.contains("   device_uuid: 11111111"));
        QVERIFY(!rig.logs.lines().join('\n').contains(kFixedDeviceId));
        QVERIFY(rig.logs.contains("   custom_ai_provider: null"));
        QVERIFY(rig.logs.contains(QStringLiteral("   total: %1 bytes").arg(golden.size())));
    }

    // Without an injected boundary the client makes its own: an upper-case UUID,
    // fresh for every request, the same in the header and the body.
    void ownBoundaryIsAFreshUpperCaseUuid() {
        NetRig rig;
        // Set before the first upload, so that both requests below make up their own boundary.
        rig.fixedBoundary = false;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok-boundary")));
        QVERIFY(rig.transcribe(sampleRequest(ProcessingMode::detectIntent)).response);
        QVERIFY(rig.transcribe(sampleRequest(ProcessingMode::detectIntent)).response);
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 2);
        const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QByteArray prefix = "multipart/form-data; boundary=";
        QByteArrayList seen;
        for (const auto& request : recorded) {
            const QByteArray contentType = request.header("content-type");
            QVERIFY2(contentType.startsWith(prefix), contentType.constData());
            const QByteArray boundary = contentType.mid(prefix.size());
            QVERIFY2(uuid.match(QString::fromLatin1(boundary)).hasMatch(), boundary.constData());
            // Header and body must agree: the boundary cut from the content type has to open the
            // body after two dashes, and close it between two pairs of dashes.
            QVERIFY(request.body.startsWith("--" + boundary + "\r\nContent-Disposition: form-data; name=\"audio\"; "));
            QVERIFY(request.body.endsWith("\r\n--" + boundary + "--\r\n"));
            bool ok = false;
            // Parsing with the announced boundary shows that the audio survives unchanged,
            // including its CR LF and dashes.
            const auto parts = localservice::parseMultipart(request.body, boundary, &ok);
            QVERIFY(ok);
            QCOMPARE(parts.first().name, QByteArray("audio"));
            QCOMPARE(parts.first().data, kAudio);
            seen << boundary;
        }
        QVERIFY(seen[0] != seen[1]);
    }

    // An empty context must still produce its part, with headers, a blank line and no data, rather
    // than being left out.
    void emptyContextIsAnEmptyPart() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.mode = ProcessingMode::action;
        in.screenSize = QSize(1440, 900);  // a screen, but not a screen-intelligence dictation
        const QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("--B\r\nContent-Disposition: form-data; name=\"context\"\r\n\r\n\r\n--B\r\n"));
        QVERIFY(body.endsWith("--B--\r\n"));
        QVERIFY(!body.contains("screen_width"));
        QVERIFY(!body.contains("screen_height"));
    }

    // One builder makes two bodies with different settings in between. The second reflects the
    // later change, so settings must be read while a body is built and not when the builder is
    // constructed.
    void settingsDecideTheValues() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        in.mode = ProcessingMode::screenIntelligence;  // no screen: no size parts
        rig.env.defaults->set("SelectedLanguage", "German");
        // The text "true" must not count as switched on: the part says false, whereas the real
        // Boolean on the next line gives true.
        rig.env.defaults->set("ImproveTextEnabled", "true");  // text, not a Boolean
        rig.env.defaults->set("PrivacyModeEnabled", true);
        QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"language\"\r\n\r\ngerman\r\n"));
        QVERIFY(body.contains("name=\"improve_text\"\r\n\r\nfalse\r\n"));
        QVERIFY(body.contains("name=\"privacy\"\r\n\r\ntrue\r\n"));
        QVERIFY(!body.contains("screen_width"));
        // System audio overrides the chosen language: "German" is still stored, yet the part
        // changes from german to auto.
        rig.env.defaults->set("audio_input_source", "system");
        body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"language\"\r\n\r\nauto\r\n"));
    }

    void styleWithEmptyInstructionStillWritesContent() {
        NetRig rig;
        TranscriptionRequest builder(*rig.env.defaults, *rig.deviceIds, rig.languages, rig.aiKeys);
        TranscriptionRequest::Inputs in;
        in.boundary = "B";
        // The null instruction replaces the helper's default text, so the style[content] part must
        // appear with no data before the next delimiter.
        in.style = sampleStyle(QString());
        const QByteArray body = builder.createMultipartBody(in);
        QVERIFY(body.contains("name=\"style[content]\"\r\n\r\n\r\n--B"));
    }

    // The three provider parts are written together or not at all. The rows that expect no parts
    // each break one condition, and the log column tells which one was noticed.
    void customProvider_data() {
        QTest::addColumn<bool>("transcribeOnly");
        QTest::addColumn<bool>("improveText");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("log");  // the one provider line, or none
        const QString configured = QStringLiteral("🤖 Custom AI provider configured: openai with model gpt");
        // This case is silent: an empty log column means that not a single line with the provider
        // mark may appear, not even one saying why the parts are left out.
        QTest::newRow("transcription without improve: never") << true << false << true << "openai" << "gpt" << "sk-1" << false << "";
        QTest::newRow("transcription with improve") << true << true << true << "openai" << "gpt" << "sk-1" << true << configured;
        QTest::newRow("processing, all set") << false << false << true << "openai" << "gpt" << "sk-1" << true << configured;
        QTest::newRow("providers disabled") << false << false << false << "openai" << "gpt" << "sk-1" << false
                                            << "🤖 AI Providers disabled";
        QTest::newRow("no provider") << false << false << true << "" << "gpt" << "sk-1" << false << "🤖 No AI provider selected";
        QTest::newRow("no model") << false << false << true << "openai" << "" << "sk-1" << false
                                  << "🤖 No AI model selected for openai";
        QTest::newRow("no stored key") << false << false << true << "openai" << "gpt" << "" << false
                                       << "🤖 No API key found for openai";
    }
    void customProvider() {
        QFETCH(bool, transcribeOnly);
        QFETCH(bool, improveText);
        QFETCH(bool, enabled);
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(bool, written);
        QFETCH(QString, log);
        NetRig rig;
        rig.env.defaults->set("ai_providers_enabled", enabled);
        rig.env.defaults->set("selected_ai_provider", provider);
        rig.env.defaults->set("selected_ai_model", model);
        rig.env.defaults->set("ImproveTextEnabled", improveText);
        // An empty key stands for nothing stored. The key check at the end has the same guard,
        // because contains() with an empty string is true for every text and would fail the test.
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
            // The provider block closes the body, with the key as its very last part.
            QCOMPARE(names.last(), QStringLiteral("custom_ai_provider[apikey]"));
        }
        // Compares the whole list of marked lines, so a second or a differing provider line fails
        // as well.
        QCOMPARE(linesStartingWith(rig.logs.lines(), QStringLiteral("🤖")), log.isEmpty() ? QStringList() : QStringList{log});
        QVERIFY(rig.logs.contains(written ? QStringLiteral("   custom_ai_provider: configured")
                                          : QStringLiteral("   custom_ai_provider: null")));
        // The user's key never reaches a log line.
        if (!key.isEmpty()) QVERIFY(!rig.logs.lines().join('\n').contains(key));
    }
};

// The class uses Q_OBJECT inside a source file, so its moc output is included here at the end,
// after the complete class definition.
WT_TEST(TestTranscriptionRequest)
#include "TestTranscriptionRequest.moc"
