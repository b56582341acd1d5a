#pragma once
#include "platform/Secret.h"
#include "transcription/NetworkFailure.h"
#include "transcription/NetworkMetrics.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <any>
#include <functional>
#include <memory>
#include <optional>

struct HttpResponse;

// One HTTP request. The bearer token travels as a Secret and becomes the
// Authorization header only inside the worker, so it never sits in a header list
// that could be logged.
struct HttpRequest {
    // The largest reply body a JSON request takes. A real reply is a few kilobytes
    // (a long dictation with its word timings some hundreds); a larger one is a
    // faulty or hostile server.
    static constexpr qint64 kJsonReplyLimit = 4 * 1024 * 1024;
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Secret bearerToken;
    // When set, the secret travels as this header's plain value instead of as a bearer token.
    QByteArray secretHeaderName;
    int timeoutMs = 0;  // 0: the session's request time-out
    int tag = 0;        // the caller's label, handed to the metrics observer
    // The reply body is cut off once it grows past this many bytes (after any
    // content decoding): the transfer is aborted and fails with `responseTooLarge`,
    // so an oversized body is never held whole. Requests for media set their own.
    qint64 maxResponseBytes = kJsonReplyLimit;
    // Instead of failing, a body past the limit keeps its first maxResponseBytes
    // bytes and the response is marked truncated (for bodies shown, not parsed).
    bool keepTruncatedBody = false;
    // Runs on the session's worker once the answer arrived whole, before the
    // completion is posted; its value travels in HttpResponse::digested. For work on
    // the body that must not hold up the owning thread (parsing a large reply).
    std::function<std::any(const HttpResponse&)> digest;
};

struct HttpResponse {
    int status = 0;  // 0: no HTTP response arrived
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<NetworkFailure> failure;  // set when the transfer failed
    std::optional<NetworkMetrics> metrics;  // absent when the request never started
    std::any digested;                      // what the request's digest made of it
    bool truncated = false;                 // keepTruncatedBody: the body was cut at the limit

    bool isHttp() const { return status > 0 && !failure; }
    // First header of that name, compared without letter case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// An HTTP session: one libcurl multi handle on a worker thread of its own, with
// its own connection cache, so connections opened by one request are reused by
// the next. Requests are submitted from the thread that owns the session (the
// main thread); completions come back to it as queued calls. Nothing on the
// calling thread waits for the network.
class HttpSession : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString name;
        int requestTimeoutMs = 60'000;
        int resourceTimeoutMs = 7 * 24 * 3600 * 1000;
        int maxConnectionsPerHost = 0;  // 0: no limit
        bool multiplex = false;
        bool tcpKeepAlive = true;
    };
    // The tuned session of the transcription upload and its warm-up.
    static Configuration tunedConfiguration();
    // The program's plain shared session for every other request.
    static Configuration systemConfiguration();
    // The process-wide plain session, created on first use on the main thread.
    static HttpSession& systemShared();

    using RequestId = quint64;
    using Completion = std::function<void(const HttpResponse&)>;
    // Called on the owning thread for every request that got as far as the network,
    // before its completion.
    using MetricsObserver = std::function<void(const HttpRequest&, const NetworkMetrics&)>;

    explicit HttpSession(Configuration configuration, QObject* parent = nullptr);
    ~HttpSession() override;

    const Configuration& configuration() const { return configuration_; }
    void setMetricsObserver(MetricsObserver observer) { metricsObserver_ = std::move(observer); }
    const MetricsObserver& metricsObserver() const { return metricsObserver_; }

    // Queues the request and returns at once. `done` runs on this session's thread,
    // unless `context` is destroyed first. A URL that is neither https nor plain
    // http to this machine fails without being sent.
    // A header name or value holding a control character (CR, LF, NUL, any other
    // C0 or DEL) fails with `invalidHeader` without being sent: a line break would
    // end the header early and let the rest of the value become headers of its own.
    RequestId send(HttpRequest request, QObject* context, Completion done);
    // Whether `text` can stand in a header line: no C0 control character and no DEL.
    static bool isHeaderSafe(const QByteArray& text);
    // The name of the first header of `request` (its credential included) that is
    // not header-safe, or none. Touches no network.
    static std::optional<QByteArray> unsafeHeader(const HttpRequest& request);
    // A cancelled request completes with a `cancelled` failure.
    void cancel(RequestId id);
    int pendingRequests() const;

private:
    struct Worker;
    struct Waiting;
    void deliver(RequestId id, const HttpRequest& request, HttpResponse response);

    Configuration configuration_;
    MetricsObserver metricsObserver_;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<Waiting> waiting_;
    RequestId nextId_ = 1;
};
