/*
 * Feeds scripted HTTP replies to the transcription client and compares what comes out: a response
 * or an error, the log lines and the all-time totals. Most tests are tables whose rows each build
 * a new NetRig, queue one reply and send one request, so no setting or stored total passes from
 * row to row. One table goes without the network and calls TranscriptionReply::parse and then
 * finish, to decide what the correction step returns. The last test sends three replies through
 * one rig, because there the totals kept between replies are the point.
 */
#include "NetRig.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <sqlite3.h>

using localservice::ScriptedReply;
// QTest::addColumn and QFETCH find a column's type through its meta-type, so the types used as
// table columns are declared here. The macro specialises a Qt template and must stay outside every
// namespace.
Q_DECLARE_METATYPE(TranscriptionResponse)
Q_DECLARE_METATYPE(ProcessingMode)
Q_DECLARE_METATYPE(std::optional<ScreenCursorData>)
Q_DECLARE_METATYPE(std::optional<AllTimeStats>)

namespace {
// Only the mode varies between requests. The local id has to equal the one in base(), because the
// client copies it from the request into the response, pending ones included. The audio bytes are
// filler: the reply is scripted beforehand and does not depend on them.
TranscriptionService::Request requestFor(ProcessingMode mode) {
    TranscriptionService::Request r;
    r.audioData = QByteArray(1600, 'a');
    r.fileName = QStringLiteral("rec.m4a");
    r.localUID = QStringLiteral("L-1");
    r.mode = mode;
    return r;
}

// The smallest expected response. What is left unset here is a check too: replies() ends by
// comparing whole objects, so a client that fills in one more field breaks the rows built on this.
TranscriptionResponse base(const QString& message, const QString& mode) {
    TranscriptionResponse r;
    r.message = message;
    r.localUID = QStringLiteral("L-1");
    r.mode = mode;
    return r;
}

// Runs the reply through the client; privacy mode is set only when on, so that
// the other rows see its default.
TranscriptionService::Result replyTo(NetRig& rig, int status, const QByteArray& body, ProcessingMode mode,
                                     bool privacy = false) {
    if (privacy) rig.env.defaults->set("PrivacyModeEnabled", true);
    // transcribe() returns the finished result, so the reply has to be in the queue before the
    // call.
    rig.service.enqueue("POST", "/api/transcribe", ScriptedReply::json(status, body));
    return rig.transcribe(requestFor(mode));
}

using Map = QMap<QString, double>;
}  // namespace

// Each reply of the service, sent over a real socket, and what the client makes of it.
class TestTranscriptionReply : public QObject {
    Q_OBJECT
private slots:
    // An empty error means the row expects success and is compared with the expected response. A
    // row with an error text expects a failure; its expected response is then not looked at, which
    // is why such rows pass `none`.
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ProcessingMode>("mode");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<TranscriptionResponse>("expected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("logs");  // lines that must appear; a trailing * matches a prefix
        const TranscriptionResponse none;
        const QStringList noLogs;
        // When a reply names no mode, T rows expect `transcription` and S rows
        // `screen_intelligence`. P is used only with replies that name a mode themselves.
        const auto T = ProcessingMode::transcribeOnly;
        const auto P = ProcessingMode::detectIntent;
        const auto S = ProcessingMode::screenIntelligence;

        QTest::newRow("message with requested mode as fallback")
            << 200 << QByteArray(R"({"success":true,"message":"Hello world","uid":"u1","created_at":"2026-02-03T04:05:06Z"})") << T << false
            << [] { auto r = base("Hello world", "transcription"); r.uid = "u1"; r.createdAt = "2026-02-03T04:05:06Z"; return r; }() << ""
            << QStringList{"📡 API Response Status: 200"};
        // A member of the wrong type counts as absent and does not fail the reply: the numbers in
        // mode, uid and created_at and the text in audioLength are all dropped. Without a usable
        // length there are no estimated timings either.
        QTest::newRow("mode that is not text falls back")
            << 200 << QByteArray(R"({"success":true,"message":"m","mode":7,"uid":5,"created_at":1,"audioLength":"2"})") << T << false
            << base("m", "transcription") << "" << noLogs;
        // The message is the first text found in this order: the top-level message,
        // processed_transcription, audio_transcription. The parts of the text object are kept in
        // their own fields whichever of them wins.
        QTest::newRow("text object: processed wins, raw kept")
            << 200 << QByteArray(R"({"success":true,"text":{"audio_transcription":"raw words","processed_transcription":"Clean words.","context":"ctx"}})")
            << T << false
            << [] {
                   auto r = base("Clean words.", "transcription");
                   r.audioTranscription = "raw words";
                   r.processedTranscription = "Clean words.";
                   r.context = "ctx";
                   return r;
               }()
            << "" << noLogs;
        // A null counts as absent, so the raw text moves up to be the message and
        // processedTranscription stays unset.
        QTest::newRow("raw transcription alone")
            << 200 << QByteArray(R"({"success":true,"text":{"audio_transcription":"only raw","processed_transcription":null}})") << T << false
            << [] { auto r = base("only raw", "transcription"); r.audioTranscription = "only raw"; return r; }() << "" << noLogs;
        QTest::newRow("top-level message wins over text object")
            << 200 << QByteArray(R"({"success":true,"message":"Top","text":{"audio_transcription":"raw","processed_transcription":"proc"}})")
            << T << false
            << [] {
                   auto r = base("Top", "transcription");
                   r.audioTranscription = "raw";
                   r.processedTranscription = "proc";
                   return r;
               }()
            << "" << noLogs;
        QTest::newRow("message that is not text gives way to the text object")
            << 200 << QByteArray(R"({"success":true,"message":7,"text":{"processed_transcription":"proc"}})") << T << false
            << [] { auto r = base("proc", "transcription"); r.processedTranscription = "proc"; return r; }() << "" << noLogs;

        // Acceptance: each member alone.
        QTest::newRow("not accepted: message becomes the api error")
            << 200 << QByteArray(R"({"message":"Quota exhausted"})") << T << false << none << "API Error: Quota exhausted" << noLogs;
        // A reply is accepted when success or found is the boolean true, or when a cursor or
        // coordinates member is there. Otherwise its message becomes the API error, with `Unknown
        // error` standing in when it has none.
        QTest::newRow("not accepted without message")
            << 200 << QByteArray(R"({"success":false})") << T << false << none << "API Error: Unknown error" << noLogs;
        QTest::newRow("found alone accepts")
            << 200 << QByteArray(R"({"found":true,"message":"m"})") << T << false << base("m", "transcription") << "" << noLogs;
        QTest::newRow("found false does not accept")
            << 200 << QByteArray(R"({"found":false,"message":"m"})") << T << false << none << "API Error: m" << noLogs;
        // Success, Found and Cursor would each be enough in lower case; with a capital none of
        // them counts. The lower-case message is still read for the error.
        QTest::newRow("keys match with their letter case")
            << 200 << QByteArray(R"({"Success":true,"Found":true,"Cursor":{},"message":"m"})") << T << false << none << "API Error: m"
            << noLogs;
        // Only a JSON boolean counts; the text is not converted.
        QTest::newRow("success as text does not accept")
            << 200 << QByteArray(R"({"success":"true","message":"m"})") << T << false << none << "API Error: m" << noLogs;
        // Being present is enough to accept the reply, but a value that is not an object gives no
        // coordinates, so the expected response has none.
        QTest::newRow("cursor of any value accepts")
            << 200 << QByteArray(R"({"cursor":"here","message":"m"})") << T << false << base("m", "transcription") << "" << noLogs;
        QTest::newRow("coordinates of any value accept")
            << 200 << QByteArray(R"({"coordinates":"none","message":"m"})") << T << false << base("m", "transcription") << "" << noLogs;

        // Pending results.
        QTest::newRow("pending 201 queued")
            << 201 << QByteArray(R"({"success":true,"status":"Queued","uid":"p1","mode":"processing","created_at":"2026-01-01","language":"en","audioLength":2.5,"words":[{"word":"a","start":0,"end":1}],"message":"m","coordinates":{"x":1,"y":2}})")
            << P << false
            << [] {
                   // A pending response takes status, uid, mode, created_at, language and
                   // audioLength from the reply and a fixed text as its message. The message,
                   // words and coordinates that the reply also carries are ignored.
                   TranscriptionResponse r;
                   r.message = "[Processing...]";
                   r.isPending = true;
                   r.status = "Queued";
                   r.uid = "p1";
                   r.mode = "processing";
                   r.createdAt = "2026-01-01";
                   r.language = "en";
                   r.audioLength = 2.5;
                   r.localUID = "L-1";
                   return r;
               }()
            << "" << QStringList{"🔄 Created - Status: Queued (Online Processing)"};
        // Acceptance works as for a finished reply, here through `found`. The mode stays unset,
        // though a finished reply would get the one asked for.
        QTest::newRow("pending 201 processing: no mode fallback")
            << 201 << QByteArray(R"({"found":true,"status":"processing"})") << T << false
            << [] {
                   TranscriptionResponse r;
                   r.message = "[Processing...]";
                   r.isPending = true;
                   r.status = "processing";
                   r.localUID = "L-1";
                   return r;
               }()
            << "" << noLogs;
        // The status is matched without regard to letter case but kept as sent: Queued, processing
        // and PENDING all count as pending. The mode `transcription` also stays, where a finished
        // reply to a processing request would have it overridden.
        QTest::newRow("pending 201 PENDING: no mode override")
            << 201 << QByteArray(R"({"success":true,"status":"PENDING","mode":"transcription"})") << P << false
            << [] {
                   TranscriptionResponse r;
                   r.message = "[Processing...]";
                   r.isPending = true;
                   r.status = "PENDING";
                   r.mode = "transcription";
                   r.localUID = "L-1";
                   return r;
               }()
            << "" << noLogs;
        // HTTP 201 alone does not make a reply pending; the status word decides. On this path
        // status and language are not passed on, so the expected response has neither.
        QTest::newRow("201 with another status is a normal reply")
            << 201 << QByteArray(R"({"success":true,"status":"done","message":"m","language":"en"})") << T << false
            << base("m", "transcription") << "" << noLogs;
        // Pending needs both the 201 and the status word. With 200 the word has no effect, and the
        // reply fails for lack of text.
        QTest::newRow("the same reply with 200 has no text")
            << 200 << QByteArray(R"({"success":true,"status":"Queued"})") << T << false << none << "No message text received" << noLogs;
        // Acceptance is checked before the pending status, so a queued reply without success or
        // found is an API error and not a pending result.
        QTest::newRow("201 queued but not accepted fails first")
            << 201 << QByteArray(R"({"status":"queued"})") << T << false << none << "API Error: Unknown error" << noLogs;

        // Mode.
        QTest::newRow("processing answered as transcription is overridden")
            << 200 << QByteArray(R"({"success":true,"message":"x","mode":"transcription"})") << P
            << false << base("x", "processing") << ""
            << QStringList{"⚠️ API returned 'transcription' for Processing request. Overriding to 'processing'."};
        // The override depends on the mode asked for: the same body that is corrected for a
        // processing request is left as it is for a translation.
        QTest::newRow("translation answered as transcription is kept")
            << 200 << QByteArray(R"({"success":true,"message":"x","mode":"transcription"})") << ProcessingMode::translation
            << false << base("x", "transcription") << "" << noLogs;

        // Privacy mode and empty texts.
        QTest::newRow("privacy on, no text")
            << 200 << QByteArray(R"({"success":true})") << T << true
            << base("[Privacy Mode - Text Not Stored]", "transcription") << ""
            << QStringList{"🔒 Privacy Mode: Server returned null text as expected for privacy protection"};
        // The body is the same as in the row above. Only the privacy setting turns a missing text
        // from an error into the placeholder.
        QTest::newRow("privacy off, no text")
            << 200 << QByteArray(R"({"success":true})") << T << false << none << "No message text received" << noLogs;
        // `found` gets the reply past the acceptance check, but the placeholder asks for success
        // as well, so the missing text is still an error.
        QTest::newRow("privacy on needs success, not found")
            << 200 << QByteArray(R"({"found":true})") << T << true << none << "No message text received" << noLogs;
        // Two rules could supply the missing text here, the privacy placeholder and the empty text
        // that goes with coordinates. Privacy is tried first; the coordinates are kept all the
        // same.
        QTest::newRow("privacy text comes before the empty cursor text")
            << 200 << QByteArray(R"({"success":true,"coordinates":{"x":1,"y":2}})") << S << true
            << [] {
                   auto r = base("[Privacy Mode - Text Not Stored]", "screen_intelligence");
                   r.coordinates = Map{{"x", 1}, {"y", 2}};
                   return r;
               }()
            << "" << noLogs;
        // An empty message is not a missing one: it stays empty, is not replaced by the
        // placeholder, and has a log line of its own.
        QTest::newRow("empty message, privacy on")
            << 200 << QByteArray(R"({"success":true,"message":""})") << T << true << base("", "transcription") << ""
            << QStringList{"🔒 Privacy Mode: Empty text is expected for privacy protection"};
        QTest::newRow("empty message, privacy off")
            << 200 << QByteArray(R"({"success":true,"message":""})") << T << false << none << "No message text received" << noLogs;
        // As with a missing text, privacy mode excuses an empty one only together with success.
        QTest::newRow("empty message, privacy on, found only")
            << 200 << QByteArray(R"({"found":true,"message":""})") << T << true << none << "No message text received" << noLogs;
        // Coordinates excuse an empty text on their own, with neither success nor privacy mode.
        QTest::newRow("empty message with coordinates")
            << 200 << QByteArray(R"({"found":true,"message":"","coordinates":{"x":3,"y":4}})") << S << false
            << [] { auto r = base("", "screen_intelligence"); r.coordinates = Map{{"x", 3}, {"y", 4}}; return r; }() << ""
            << QStringList{"📍 Cursor Mode: Empty text is expected"};

        // Coordinates.
        QTest::newRow("coordinates without text or success")
            << 200 << QByteArray(R"({"success":false,"coordinates":{"x":10,"y":20.5}})") << S
            << false
            << [] {
                   // success is false, yet the coordinates member accepts the reply. It also turns
                   // the missing text into an empty message instead of an error.
                   auto r = base("", "screen_intelligence");
                   r.coordinates = Map{{"x", 10}, {"y", 20.5}};
                   return r;
               }()
            << "" << QStringList{"📍 Cursor Mode: Empty text is expected", "📍 Received cursor coordinates*"};
        // When every member is a number the object is copied as it is, with keys beyond x and y,
        // such as scale.
        QTest::newRow("all-number coordinates are taken whole")
            << 200 << QByteArray(R"({"coordinates":{"x":1,"y":2,"scale":2.5},"message":"m"})") << S << false
            << [] { auto r = base("m", "screen_intelligence"); r.coordinates = Map{{"x", 1}, {"y", 2}, {"scale", 2.5}}; return r; }()
            << "" << noLogs;
        // A single member that is not a number ends the copying of the whole object: only x and y
        // are picked out, and label is dropped without an error.
        QTest::newRow("coordinates object with a text member gives x and y")
            << 200 << QByteArray(R"({"found":true,"message":"m","coordinates":{"x":1,"y":2,"label":"OK"}})")
            << S << false
            << [] {
                   auto r = base("m", "screen_intelligence");
                   r.coordinates = Map{{"x", 1}, {"y", 2}};
                   return r;
               }()
            << "" << noLogs;
        QTest::newRow("coordinates come before cursor")
            << 200 << QByteArray(R"({"coordinates":{"x":1,"y":2},"cursor":{"x":5,"y":6},"message":"m"})") << S << false
            << [] { auto r = base("m", "screen_intelligence"); r.coordinates = Map{{"x", 1}, {"y", 2}}; return r; }() << ""
            << noLogs;
        // The text "1" is not converted to a number. The two sources are not mixed either: y 2 is
        // given up along with x, and both values come from cursor, 5 and 6.
        QTest::newRow("coordinates without number x give way to cursor")
            << 200 << QByteArray(R"({"coordinates":{"x":"1","y":2},"cursor":{"x":5,"y":6},"message":"m"})") << S << false
            << [] { auto r = base("m", "screen_intelligence"); r.coordinates = Map{{"x", 5}, {"y", 6}}; return r; }() << ""
            << noLogs;
        // The cursor still accepts the reply by being there, but x alone is not kept: coordinates
        // need both numbers.
        QTest::newRow("cursor without number y gives none")
            << 200 << QByteArray(R"({"cursor":{"x":5,"y":"6"},"message":"m"})") << S << false << base("m", "screen_intelligence")
            << "" << noLogs;
        QTest::newRow("cursor and screen_cursor")
            << 200 << QByteArray(R"({"cursor":{"x":5,"y":6},"message":"CURSOR:ok","screen_cursor":{"x":1,"y":2,"center_x":3,"center_y":4.5,"width":7,"height":8}})")
            << S << false
            << [] {
                   // The CURSOR: prefix stays in the message. The coordinates come from cursor, 5
                   // and 6, and not from the x and y of screen_cursor, 1 and 2.
                   auto r = base("CURSOR:ok", "screen_intelligence");
                   r.coordinates = Map{{"x", 5}, {"y", 6}};
                   // centerY is left unset because center_y is 4.5, not a whole number. The reply
                   // has no found member inside screen_cursor, which gives false.
                   ScreenCursorData sc;
                   sc.x = 1;
                   sc.y = 2;
                   sc.centerX = 3;
                   sc.width = 7;
                   sc.height = 8;
                   sc.found = false;
                   r.screenCursorData = sc;
                   return r;
               }()
            << "" << QStringList{"📍 Received screen_cursor data", "📍 Received cursor coordinates*"};

        // Word timings.
        QTest::newRow("estimated word timings")
            << 200 << QByteArray(R"({"success":true,"message":"one two\nthree","audioLength":1.5})") << T << false
            << [] {
                   // The length is shared evenly: 1.5 over three words is 0.5 each, so they start
                   // at 0, 0.5 and 1. The line break separates words just as the space does.
                   auto r = base("one two\nthree", "transcription");
                   r.audioLength = 1.5;
                   // The last value of a timing is a duration, not an end time. The numbers in
                   // these rows are exact in binary floating point, so comparing for equality
                   // cannot fail through rounding.
                   r.wordTimings = QList<WordTiming>{{"one", 0.0, 0.5}, {"two", 0.5, 0.5}, {"three", 1.0, 0.5}};
                   return r;
               }()
            << "" << QStringList{"⚠️ Generated 3 estimated word timings (linear interpolation)"};
        QTest::newRow("no audio length, no estimate")
            << 200 << QByteArray(R"({"success":true,"message":"one two"})") << T << false << base("one two", "transcription") << ""
            << noLogs;
        // The zero is still passed on as audioLength; it only rules out the estimate.
        QTest::newRow("zero audio length, no estimate")
            << 200 << QByteArray(R"({"success":true,"message":"one two","audioLength":0})") << T << false
            << [] { auto r = base("one two", "transcription"); r.audioLength = 0; return r; }() << "" << noLogs;
        // The first word has no end and is left out; the second gets the duration 1.5 - 1 = 0.5. A
        // partly usable list still rules out the estimate, which would have given each of the two
        // words 4.5 of the length 9.
        QTest::newRow("explicit words, bad item skipped")
            << 200 << QByteArray(R"({"success":true,"message":"a b","audioLength":9,"words":[{"word":"a","start":0},{"word":"b","start":1,"end":1.5}]})")
            << T << false
            << [] {
                   auto r = base("a b", "transcription");
                   r.audioLength = 9;
                   r.wordTimings = QList<WordTiming>{{"b", 1.0, 0.5}};
                   return r;
               }()
            << "" << QStringList{"⏱️ Found explicit 'words' array in response"};
        // The first three items have one wrong type each, in word, start and end, and none is
        // converted. Only d remains, with the duration 0.5 - 0.25 = 0.25.
        QTest::newRow("explicit words of the wrong types skipped")
            << 200 << QByteArray(R"({"success":true,"message":"a b c d","words":[{"word":1,"start":0,"end":1},{"word":"b","start":"0","end":1},{"word":"c","start":0,"end":"1"},{"word":"d","start":0.25,"end":0.5}]})")
            << T << false
            << [] { auto r = base("a b c d", "transcription"); r.wordTimings = QList<WordTiming>{{"d", 0.25, 0.25}}; return r; }()
            << "" << noLogs;
        // An empty array counts as an explicit answer: wordTimings holds an empty list and is not
        // absent, although two words and a length of 1 would allow an estimate.
        QTest::newRow("an empty words list is kept, not estimated")
            << 200 << QByteArray(R"({"success":true,"message":"a b","audioLength":1,"words":[]})") << T << false
            << [] { auto r = base("a b", "transcription"); r.audioLength = 1; r.wordTimings = QList<WordTiming>{}; return r; }()
            << "" << noLogs;
        // An array of plain texts is not taken as a word list at all, unlike an array of objects
        // with bad members, whose items are skipped one by one. The estimate steps in: 1 over two
        // words is 0.5 each.
        QTest::newRow("words that are not objects: estimated")
            << 200 << QByteArray(R"({"success":true,"message":"a b","audioLength":1,"words":["a","b"]})") << T << false
            << [] {
                   auto r = base("a b", "transcription");
                   r.audioLength = 1;
                   r.wordTimings = QList<WordTiming>{{"a", 0.0, 0.5}, {"b", 0.5, 0.5}};
                   return r;
               }()
            << "" << noLogs;

        // HTTP status and body.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"bad token"})") << T << false << none
                             << "Unauthorized: Action Unauthorized - Enter Correct API Token" << noLogs;
        // A 403 gives a fixed phrase, where a 500 with an equally plain body gives `Unknown
        // error`.
        QTest::newRow("403") << 403 << QByteArray("nope") << T << false << none << "API Error: HTTP 403: Forbidden" << noLogs;
        // Only the message member of an error body reaches the error text; the trace beside it
        // does not.
        QTest::newRow("500 with body") << 500 << QByteArray(R"({"message":"boom","trace":"at line 3"})") << T << false << none
                                       << "API Error: HTTP 500: boom" << QStringList{"❌ HTTP Error 500"};
        QTest::newRow("500 with a plain body: not shown") << 500 << QByteArray("boom") << T << false << none
                                                          << "API Error: HTTP 500: Unknown error" << noLogs;
        // The bytes 0xff and 0xfe never occur in UTF-8, so this body cannot be read as JSON. It
        // must still end in an ordinary HTTP error.
        QTest::newRow("500 with invalid UTF-8") << 500 << QByteArray("\xff\xfe") << T << false << none
                                                << "API Error: HTTP 500: Unknown error" << noLogs;
        QTest::newRow("400 with a message that is not text") << 400 << QByteArray(R"({"message":{"text":"x"}})") << T << false
                                                             << none << "API Error: HTTP 400: Unknown error" << noLogs;
        // The body alone would be accepted, but the status is judged first, and unlike 200 and 201
        // a 202 is treated as an HTTP error.
        QTest::newRow("202 is refused") << 202 << QByteArray(R"({"success":true,"message":"m"})") << T << false << none
                                        << "API Error: HTTP 202: m" << noLogs;
        // This is valid JSON, but the top level has to be an object, so it fails in the same way
        // as an empty body.
        QTest::newRow("top-level list") << 200 << QByteArray("[1,2]") << T << false << none
                                        << "Invalid response from transcription service"
                                        << QStringList{"❌ TranscriptionService: Failed to parse JSON response"};
        QTest::newRow("empty body") << 200 << QByteArray() << T << false << none
                                    << "Invalid response from transcription service" << noLogs;
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ProcessingMode, mode);
        QFETCH(bool, privacy);
        QFETCH(TranscriptionResponse, expected);
        QFETCH(QString, error);
        QFETCH(QStringList, logs);
        // One rig for each row: replyTo() switches privacy mode on but never off again, and the
        // log search below must not find lines of an earlier row.
        NetRig rig;
        const auto result = replyTo(rig, status, body, mode, privacy);
        if (error.isEmpty()) {
            QVERIFY2(result.response, qPrintable(result.error ? result.error->description() : "no result"));
            // The fields most likely to differ are compared one by one first, so that a failure
            // shows both values. The comparison of the whole objects afterwards covers the
            // remaining fields but can only say that something differs.
            QCOMPARE(result.response->message, expected.message);
            QCOMPARE(result.response->wordTimings, expected.wordTimings);
            QCOMPARE(result.response->coordinates, expected.coordinates);
            QCOMPARE(result.response->mode, expected.mode);
            QCOMPARE(result.response->status, expected.status);
            QVERIFY(*result.response == expected);
        } else {
            // A failure must carry an error and no response; having both, or neither, fails the
            // row.
            QVERIFY(!result.response);
            QVERIFY(result.error);
            QCOMPARE(result.error->description(), error);
        }
        for (const QString& line : logs) {
            // The star is cut off before the prefix search, so it is not itself part of the text
            // looked for.
            const bool found = line.endsWith('*') ? rig.logs.anyStartsWith(line.chopped(1)) : rig.logs.contains(line);
            QVERIFY2(found, qPrintable(line + "\n--- logged:\n" + rig.logs.lines().join('\n')));
        }
    }

    // Every integer of the screen cursor: whole numbers the type holds, on its exact
    // bounds; fractions and out-of-range numbers count as absent.
    void screenCursor_data() {
        QTest::addColumn<QByteArray>("cursor");
        QTest::addColumn<std::optional<ScreenCursorData>>("expected");
        // The arguments are passed on by position, in the order x, y, centre x, centre y, width,
        // height, found, and {} stands for an absent number. Six of them share one type, so
        // reordering the members of ScreenCursorData would shift the values without a compile
        // error.
        auto data = [](std::optional<qint64> x, std::optional<qint64> y, std::optional<qint64> cx, std::optional<qint64> cy,
                       std::optional<qint64> w, std::optional<qint64> h, bool found) {
            return std::optional<ScreenCursorData>(ScreenCursorData{x, y, cx, cy, w, h, found});
        };
        QTest::newRow("all members") << QByteArray(R"({"x":1,"y":2,"center_x":3,"center_y":4,"width":5,"height":6,"found":true})")
                                     << data(1, 2, 3, 4, 5, 6, true);
        QTest::newRow("none: found false") << QByteArray("{}") << data({}, {}, {}, {}, {}, {}, false);
        QTest::newRow("found as text is false") << QByteArray(R"({"found":"true","x":-7})") << data(-7, {}, {}, {}, {}, {}, false);
        // Nothing is rounded: 1.5 and -0.25 are dropped, while the 2 in the same object stays.
        QTest::newRow("fractions are absent") << QByteArray(R"({"x":1.5,"y":-0.25,"width":2,"found":true})")
                                              << data({}, {}, {}, {}, 2, {}, true);
        // These are whole numbers but far outside qint64. The range has to be checked before the
        // conversion, because turning an out-of-range double into an integer is undefined
        // behaviour in C++.
        QTest::newRow("1e20 is absent") << QByteArray(R"({"x":1e20,"y":-1e20,"center_x":1e300,"height":3})")
                                        << data({}, {}, {}, {}, {}, 3, false);
        // This is -2^63, a power of two that a double holds exactly, and it belongs to the range.
        QTest::newRow("lowest integer") << QByteArray(R"({"x":-9223372036854775808})")
                                        << data(std::numeric_limits<qint64>::min(), {}, {}, {}, {}, {}, false);
        // Doubles just beyond this bound are 2048 apart, so -2^63 - 2048 is the nearest one that
        // must be refused.
        QTest::newRow("just below the lowest") << QByteArray(R"({"x":-9223372036854777856})") << data({}, {}, {}, {}, {}, {}, false);
        // Just under 2^63 doubles are 1024 apart, so 2^63 - 1024 is the largest one that fits in a
        // qint64.
        QTest::newRow("highest below 2^63") << QByteArray(R"({"center_y":9223372036854774784})")
                                            << data({}, {}, {}, 9223372036854774784LL, {}, {}, false);
        // The largest qint64, 2^63 - 1, becomes 2^63 when converted to double. A check written as
        // "not above the maximum" would therefore let this number in; it has to be "below 2^63".
        QTest::newRow("2^63 is out") << QByteArray(R"({"center_y":9223372036854775808,"width":1})")
                                     << data({}, {}, {}, {}, 1, {}, false);
        QTest::newRow("numbers as text are absent") << QByteArray(R"({"x":"1","y":2})") << data({}, 2, {}, {}, {}, {}, false);
        // A value that is not an object gives no screen cursor at all, whereas the empty object
        // above gives one with every number absent. The reply succeeds either way.
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << std::optional<ScreenCursorData>();
    }
    void screenCursor() {
        QFETCH(QByteArray, cursor);
        QFETCH(std::optional<ScreenCursorData>, expected);
        NetRig rig;
        // The row's text is inserted as the value of screen_cursor and the last brace closes the
        // reply, so each row must be one complete JSON value.
        const auto result = replyTo(rig, 200, R"({"success":true,"message":"m","screen_cursor":)" + cursor + "}",
                                    ProcessingMode::screenIntelligence);
        QVERIFY2(result.response, qPrintable(result.error ? result.error->description() : "no result"));
        // QCOMPARE leaves the test when it fails, so past this line both sides have a value or
        // neither has, and the dereference below has something to read.
        QCOMPARE(result.response->screenCursorData.has_value(), expected.has_value());
        if (expected) {
            const ScreenCursorData& got = *result.response->screenCursorData;
            QCOMPARE(got.x, expected->x);
            QCOMPARE(got.y, expected->y);
            QCOMPARE(got.centerX, expected->centerX);
            QCOMPARE(got.centerY, expected->centerY);
            QCOMPARE(got.width, expected->width);
            QCOMPARE(got.height, expected->height);
            QCOMPARE(got.found, expected->found);
        }
        // The log line has to be missing when no cursor was read, not just present when one was.
        QCOMPARE(rig.logs.contains("📍 Received screen_cursor data"), expected.has_value());
    }

    // The all-time totals: stored and posted for a normal reply with a
    // `credits_usage` object, never for anything else.
    void allTimeTotals_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<AllTimeStats>>("expected");
        using Stats = std::optional<AllTimeStats>;
        // The text stops right after the colon. Each row that uses it adds the value of
        // credits_usage and then one more brace to close the reply.
        const QByteArray ok = R"({"success":true,"message":"x","credits_usage":)";
        QTest::newRow("all members") << 200
                                     << ok + R"({"all_time":{"words_used":1200,"time_saved_in_seconds":600,"time_saved":{"formatted":"10 minutes"}}}})"
                                     << Stats(AllTimeStats{1200, 600, "10 minutes"});
        // An empty object is enough: zero totals are stored and posted, not skipped.
        QTest::newRow("no all_time") << 200 << ok + "{}}" << Stats(AllTimeStats{0, 0, "0 minutes"});
        QTest::newRow("all_time not an object") << 200 << ok + R"({"all_time":5}})" << Stats(AllTimeStats{0, 0, "0 minutes"});
        // Each member falls back by itself: 5 and 7 are kept, and only the formatted text takes
        // its default. It is not worked out from the seconds.
        QTest::newRow("no time_saved") << 200 << ok + R"({"all_time":{"words_used":5,"time_saved_in_seconds":7}}})"
                                       << Stats(AllTimeStats{5, 7, "0 minutes"});
        QTest::newRow("formatted not text") << 200 << ok + R"({"all_time":{"time_saved":{"formatted":10}}}})"
                                            << Stats(AllTimeStats{0, 0, "0 minutes"});
        // The same whole-number rule as for the screen cursor, but an absent number becomes 0 here
        // and does not stay unset.
        QTest::newRow("fractions count as absent") << 200 << ok + R"({"all_time":{"words_used":2.5,"time_saved_in_seconds":3.5}}})"
                                                   << Stats(AllTimeStats{0, 0, "0 minutes"});
        QTest::newRow("1e20 counts as absent") << 200 << ok + R"({"all_time":{"words_used":1e20,"time_saved_in_seconds":-1e20}}})"
                                               << Stats(AllTimeStats{0, 0, "0 minutes"});
        // Both ends of the range are accepted: 2^63 - 1024, the largest double below 2^63, and
        // -2^63.
        QTest::newRow("exact bounds") << 200
                                      << ok + R"({"all_time":{"words_used":9223372036854774784,"time_saved_in_seconds":-9223372036854775808}}})"
                                      << Stats(AllTimeStats{9223372036854774784LL, std::numeric_limits<qint64>::min(), "0 minutes"});
        // One number out of range does not take the other with it: words_used becomes 0 and the 4
        // stays.
        QTest::newRow("2^63 is out") << 200 << ok + R"({"all_time":{"words_used":9223372036854775808,"time_saved_in_seconds":4}}})"
                                     << Stats(AllTimeStats{0, 4, "0 minutes"});
        // The totals sit inside a list, and the client does not look into it.
        QTest::newRow("credits_usage not an object") << 200 << ok + R"([{"all_time":{"words_used":1}}]})" << Stats();
        // In this row and those below credits_usage is an empty object, which would give zero
        // totals on a normal reply. The reply itself rules them out: it is pending, has an error
        // status, is not accepted, or has no text.
        QTest::newRow("pending reply") << 201 << QByteArray(R"({"success":true,"status":"queued","credits_usage":{}})") << Stats();
        QTest::newRow("refused status") << 500 << QByteArray(R"({"success":true,"message":"x","credits_usage":{}})") << Stats();
        QTest::newRow("not accepted") << 200 << QByteArray(R"({"message":"x","credits_usage":{}})") << Stats();
        QTest::newRow("no text") << 200 << QByteArray(R"({"success":true,"credits_usage":{}})") << Stats();
    }
    void allTimeTotals() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<AllTimeStats>, expected);
        NetRig rig;
        // The spy has to be connected before the request, since the notification is sent while the
        // request runs.
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        const auto result = replyTo(rig, status, body, ProcessingMode::transcribeOnly);
        // Some rows end in an error, so either outcome will do here; what counts is the totals.
        QVERIFY(result.response || result.error);
        // A new client has no totals, so an empty expected value shows that nothing was stored.
        QCOMPARE(rig.client().lastAllTimeStats(), expected);
        // Posted in the same call that delivers the result: nothing later to wait for.
        QList<AllTimeStats> sent;
        // Other notifications may arrive as well, so they are filtered by name before the totals
        // are taken out of the `stats` entry.
        for (const auto& args : posted)
            if (args.at(0).toString() == "AllTimeStatsUpdated") sent << args.at(1).toMap().value("stats").value<AllTimeStats>();
        // Whole lists are compared, so posting twice for one reply fails as surely as not posting.
        QCOMPARE(sent, expected ? QList<AllTimeStats>{*expected} : QList<AllTimeStats>{});
    }

    // The timings are estimated from the text as received and the corrections are applied to the
    // message afterwards, so the two may spell a word differently: the message reads `the`, its
    // first timing `teh`.
    void correctionsApplyToTheMessageNotTheTimings() {
        NetRig rig;
        const QString store = rig.env.dir.filePath("corrections.sqlite");
        (void)CorrectionManager(store, &rig.env.clock);  // creates the empty store
        // The manager above is destroyed at the end of its own statement. What stays is the file
        // with its tables, into which the rule is now written through a separate connection.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
        // The result is kept and checked only after the close, because a failing QCOMPARE returns
        // at once and would leave the database open.
        const int inserted = sqlite3_exec(db,
                                          "INSERT INTO correction_rules (wrong, right, active, usage_count, created_at) "
                                          "VALUES ('teh', 'the', 1, 0, 1)",
                                          nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(inserted, SQLITE_OK);
        // Created after the insert, so that the rule is in the store when it is read, and before
        // the request that is to apply it.
        rig.corrections = std::make_unique<CorrectionManager>(store, &rig.env.clock);
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"teh cat","audioLength":1})"));
        const auto result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("the cat"));
        QCOMPARE(result.response->wordTimings->first().word, QStringLiteral("teh"));
        // The rule was inserted with a count of 0; its one match in `teh cat` raises that to 1.
        QCOMPARE(rig.corrections->cachedRules().first().usageCount, 1);
    }

    // The corrections run after the parse, on the main thread: a text they empty is
    // an error, with no totals, unless an empty text is expected.
    void textEmptiedByTheCorrections_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("accepted");
        // The empty credits_usage yields totals when the text survives, so the emptied row can
        // show that a failure drops them.
        const QByteArray plain = R"({"success":true,"message":"um","credits_usage":{}})";
        QTest::newRow("emptied") << plain << false << "" << false;
        QTest::newRow("changed") << plain << false << "uh" << true;
        // The two rows from here on have a reason to expect an empty text, privacy mode or
        // coordinates. A text emptied by the corrections is then accepted just like one that
        // arrived empty.
        QTest::newRow("emptied, privacy on") << plain << true << "" << true;
        QTest::newRow("emptied, with coordinates")
            << QByteArray(R"({"success":true,"message":"um","coordinates":{"x":1,"y":2}})") << false << "" << true;
    }
    void textEmptiedByTheCorrections() {
        QFETCH(QByteArray, body);
        QFETCH(bool, privacy);
        QFETCH(QString, corrected);
        QFETCH(bool, accepted);
        // The two halves are called directly, so the row can choose what the correction returns
        // without any rules in a store.
        const TranscriptionReply::Parsed parsed =
            TranscriptionReply::parse(body, 200, {}, "L-1", ProcessingMode::transcribeOnly, privacy);
        // After parse the outcome is provisional: the message is still the received one, and the
        // flag says that finish has to run before it counts.
        QVERIFY(parsed.awaitsCorrections);
        QVERIFY(parsed.outcome.response);
        QCOMPARE(parsed.outcome.response->message, QStringLiteral("um"));
        QStringList seen;
        // finish hands the message to the function and puts the returned text in its place. It
        // decides only then whether an empty text is an error.
        const TranscriptionReply::Outcome outcome = TranscriptionReply::finish(parsed, [&](const QString& text) {
            seen << text;
            return corrected;
        });
        // The correction runs exactly once, on the received text. A second run could count the use
        // of a rule twice.
        QCOMPARE(seen, QStringList{"um"});
        if (accepted) {
            QVERIFY(outcome.response);
            QCOMPARE(outcome.response->message, corrected);
        } else {
            QVERIFY(!outcome.response);
            // The failure has a kind of its own, and the totals read by parse must not outlive the
            // rejected text.
            QCOMPARE(outcome.error->kind(), TranscriptionError::Kind::emptyTranscription);
            QVERIFY(!outcome.allTimeStats);
        }
    }

    // Three replies go through one client, to follow the stored totals over time: set by the
    // first, updated by the second and left as they are by the third.
    void allTimeTotalsAreStoredAndPosted() {
        NetRig rig;
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"x","credits_usage":{}})"));
        auto result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        QCOMPARE(rig.client().lastAllTimeStats(), (AllTimeStats{0, 0, "0 minutes"}));
        // Without this flag the loop would also pass when nothing had been posted.
        bool seen = false;
        for (const auto& args : posted)
            if (args.at(0).toString() == "AllTimeStatsUpdated") {
                seen = true;
                QCOMPARE(args.at(1).toMap().value("stats").value<AllTimeStats>(), (AllTimeStats{0, 0, "0 minutes"}));
            }
        QVERIFY(seen);

        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"x","credits_usage":{"all_time":{"words_used":1200,"time_saved_in_seconds":3.5,"time_saved":{"formatted":"20 minutes"}}}})"));
        result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        // 3.5 is not an integer: it counts as absent.
        QCOMPARE(rig.client().lastAllTimeStats(), (AllTimeStats{1200, 0, "20 minutes"}));

        // A failed reply stores nothing.
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(500, R"({"credits_usage":{"all_time":{"words_used":1}}})"));
        result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.error);
        // The failed reply carries a words_used of 1. Finding 1200 shows that it neither replaced
        // nor cleared the earlier totals.
        QCOMPARE(rig.client().lastAllTimeStats()->wordsUsed, 1200);
    }
};

// The .moc include below has to follow the class: it holds the meta-object code that a Q_OBJECT
// class defined in a .cpp file needs to link, and that code uses the full class definition.
WT_TEST(TestTranscriptionReply)
#include "TestTranscriptionReply.moc"
