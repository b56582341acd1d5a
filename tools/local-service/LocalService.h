#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A real HTTP/1.1 server on 127.0.0.1 that stands in for the Wispertail service.
// It runs on its own thread, records every request it receives and answers with
// replies a test scripts per route (status, headers, body, delay, dropped
// connection). Routes without a script get their built-in answer; the built-in
// POST /api/transcribe answers {"success":true,"message":"Stand-in transcription" (or the
// message set), "uid":"local-<n>","mode":<the mode part>,"audioLength":<audio bytes / 8000>}
// and 400 when the multipart body is broken. Other built-in routes: POST /api/user
// (bearer token check, then the account record, or {"success":true} for a
// webhook settings push), GET /api/about, POST /api/version (no update),
// GET /api/actions (a catalogue, or on request a 500 reply), POST /webhook (a receiver that accepts),
// HEAD /api/ping (the connection warm-up: 200, no body), GET /ping (the periodic
// server ping: 200 with {"status":"ok"}; only the status counts), GET /health
// (200 with {"status":"ok"}), GET /api/onboarding-videos (the panes' help videos,
// their thumbnails pointing back here), GET /media/help-thumbnail.png (a PNG), the
// browser sign-in GET /auth/google?source=desktop (302 to wispertail://auth?token= and
// the first accepted token, or kSignInToken when any is accepted) and the dashboard page
// GET /dashboard (200, HTML).
namespace localservice {

// One part of a multipart/form-data body.
struct MultipartPart {
    QByteArray name;
    QByteArray filename;     // empty when the part has none
    QByteArray contentType;  // empty when the part has none
    QByteArray data;
    // A "timing_logs" part's data inflated as raw DEFLATE, the form the timing-log
    // upload sends; none when it is not that part or does not inflate.
    std::optional<QByteArray> inflated;
};
// Inflates `data` as raw DEFLATE (RFC 1951) or as gzip (RFC 1952), whole: none
// when it does not decode or bytes follow the end of the stream.
enum class Deflated { raw, gzip };
std::optional<QByteArray> inflate(const QByteArray& data, Deflated framing);
// The boundary named in a Content-Type header ("multipart/form-data; boundary=X").
QByteArray multipartBoundary(const QByteArray& contentType);
// The parts of a body in order; false in `ok` when the framing is broken.
QList<MultipartPart> parseMultipart(const QByteArray& body, const QByteArray& boundary, bool* ok = nullptr);

struct RecordedRequest {
    QString method;
    QString path;   // without the query
    QString query;  // without "?"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    // The request line and header lines exactly as received (values above are trimmed, as HTTP reads them).
    QByteArray head;
    int connectionId = 0;  // same id: the same TCP connection was reused
    quint16 port = 0;      // which of the service's ports received it
    // and on which address: the second host may get the same port number on 127.0.0.2
    QString address;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The parts of a multipart body, by the boundary of its Content-Type.
    QList<MultipartPart> multipartParts(bool* ok = nullptr) const;
    // The first part of that name, or none.
    std::optional<MultipartPart> part(const QByteArray& name) const;
};

// Reads HTTP/1.1 requests off one connection's byte stream (keep-alive: one after
// another). A request it cannot frame safely is refused: a Content-Length or chunk
// size that is not plain decimal or hexadecimal, or a body, head or chunk-size
// line beyond the limits below. The outcome depends only on the bytes so far, not
// on how they were split into reads.
class RequestParser {
public:
    static constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;       // up to the blank line
    static constexpr qsizetype kMaxChunkLineBytes = 1024;       // size, extensions, trailer lines

    enum class Status { needMore, complete, bad };

    void append(const QByteArray& bytes) { buffer_ += bytes; }
    // complete: *request holds the next request (method, path, query, headers, body).
    // bad: the stream cannot be read further; the connection should be refused.
    Status next(RecordedRequest* request);
    // True once for each request whose head asked for "Expect: 100-continue".
    bool takeContinue();
    qsizetype buffered() const { return buffer_.size(); }

private:
    Status readHead();
    Status readChunked();
    Status readLength();

    QByteArray buffer_;
    RecordedRequest current_;
    bool haveHead_ = false;
    bool chunked_ = false;
    bool continueWanted_ = false;
    bool failed_ = false;
    qint64 contentLength_ = 0;
    qsizetype scanFrom_ = 0;  // where the search for the end of a head or trailer resumes
};

struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    bool dropConnection = false;  // close without answering
    // When > 0, `body` is replaced by a JSON success reply of exactly this many bytes
    // ({"success":true,"message":"xx…x"}, at least 29), made piece by piece while it is
    // sent and never held whole. Each such reply is recorded (streamedReplies()).
    qint64 generatedBodyBytes = 0;
    // false: no Content-Length; the body ends when the service closes the connection.
    bool declareLength = true;

    static ScriptedReply json(int status, const QByteArray& body);
    static ScriptedReply dropped();
    static ScriptedReply generated(qint64 bodyBytes, bool declareLength = true);
};

// How a generated reply body went out.
struct StreamedReply {
    qint64 bodyBytes = 0;     // the size it was meant to have
    qint64 written = 0;       // bytes of it handed to the connection
    bool complete = false;    // all of it was written and sent
    bool closedEarly = false; // the client closed the connection before the end
};

using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

class LocalService {
public:
    // The token the browser sign-in hands back (the built-in POST /api/user takes it).
    static inline const QString kSignInToken = QStringLiteral("local-browser-sign-in-token-0123456789");
    LocalService();
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot listen.
    bool start(quint16 port = 0);
    // A second listener standing for the health-check host; returns its port (0 on failure).
    quint16 startHealthHost(quint16 port = 0);
    // A second receiver on 127.0.0.2 (another host as far as a client can tell), with
    // the same routes; returns its port (0 on failure). What it gets is recorded too.
    quint16 startSecondHost(quint16 port = 0);
    quint16 secondHostPort() const;
    QString secondHostBaseUrl() const;  // http://127.0.0.2:<port>
    QList<RecordedRequest> secondHostRequests() const;
    void stop();

    quint16 port() const;
    quint16 healthPort() const;
    QString baseUrl() const;        // http://127.0.0.1:<port>
    QString healthBaseUrl() const;  // http://127.0.0.1:<health port>

    // Replies queued for a route are used once each, in order; then the route's
    // handler, then its built-in answer.
    void enqueue(const QString& method, const QString& path, const ScriptedReply& reply);
    void setHandler(const QString& method, const QString& path, Handler handler);
    void resetScripts();

    // The built-in POST /v1/text-to-speech/<voice>/stream answers with these bytes
    // (audio/mpeg, header xi-request-id "req-<n>"); GET /v1/voices lists three voices.
    // Both want the header xi-api-key "good-key", else 401.
    void setSpeechAudio(const QByteArray& audio);

    // The built-in POST /api/user answer: a minimal valid account record unless replaced.
    void setAccountRecord(const QByteArray& json);
    QByteArray accountRecord() const;
    static QByteArray defaultAccountRecord();
    // Tokens the built-in POST /api/user accepts; empty: any non-empty bearer token.
    void setAcceptedTokens(const QStringList& tokens);
    // When on, the built-in POST /api/user keeps the "dictionary_settings" of each
    // accepted push and answers with it as "user.dictionary" of the account record.
    void setRemembersDictionary(bool remembers);
    QByteArray rememberedDictionary() const;  // "{}" while none was kept
    static QByteArray defaultAboutInfo();

    // The message of the built-in POST /api/transcribe answer.
    void setTranscriptionMessage(const QString& message);
    // The built-in GET /api/actions: a catalogue of voice actions (defaultActionCatalogue),
    // or status 500 with an HTML page or with the JSON object {}.
    enum class ActionsReply { catalogue, serverErrorHtml, serverErrorEmptyObject };
    void setActionsReply(ActionsReply reply);
    static QByteArray defaultActionCatalogue();
    // Bodies of the POST /api/user requests that pushed action preferences, in order.
    QList<QByteArray> actionSyncBodies() const;

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& method, const QString& path) const;
    void clearRequests();
    // Waits (up to timeoutMs of real time) until at least `count` requests to the
    // route have been received; true when they have.
    bool waitForRequests(const QString& method, const QString& path, int count, int timeoutMs = 5000) const;

    // Generated reply bodies that are finished (sent whole or cut off by the client), in order.
    QList<StreamedReply> streamedReplies() const;

    // Connections accepted so far on all ports.
    int connectionsAccepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace localservice
