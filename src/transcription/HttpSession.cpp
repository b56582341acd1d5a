/*
 * Runs HTTP requests through libcurl on a worker thread and hands the results back on the
 * session's own thread. send() stores the callback in waiting_ and queues a Transfer; the worker
 * checks it, runs it and passes it to finish(), which posts deliver() to the session. deliver()
 * reports the metrics, then runs the callback. The two threads share the queues and flags guarded
 * by the worker's mutex, while waiting_ stays with the session's thread and active with the
 * worker. A request that is refused or cancelled takes the same way back.
 */
#include "transcription/HttpSession.h"

#include "platform/CheckedNumber.h"
#include "transcription/ServiceEndpoints.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {
using SteadyClock = std::chrono::steady_clock;

// Shared by all sessions, because libcurl's global set-up belongs to the process and each session
// has its own worker.
std::once_flag g_curlInit;

// Groups libcurl's codes into the kinds the program tells apart. The original code is kept in the
// failure, and libcurl's own wording is used only where no kind fits.
NetworkFailure failureFromCurl(CURLcode code, long osErrno, const char* detail) {
    using T = NetworkFailure::Transport;
    T kind = T::other;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: kind = T::timedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: kind = T::cannotFindHost; break;
    case CURLE_COULDNT_CONNECT:
        // An unreachable or downed network is told apart from a host that refuses, by the system
        // error beneath the same libcurl code.
        kind = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? T::notConnectedToInternet : T::cannotConnectToHost;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: kind = T::connectionLost; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: kind = T::secureConnectionFailed; break;
    // libcurl had to send the body again, or read more of it, and could not.
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_READ_ERROR: kind = T::bodyStreamExhausted; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = T::badURL; break;
    case CURLE_ABORTED_BY_CALLBACK: kind = T::cancelled; break;
    default: break;
    }
    QString description = NetworkFailure::describe(kind);
    if (kind == T::other) {
        // The error buffer names the particular cause but may be empty; the general text for the
        // code then stands in.
        const QString text = detail && *detail ? QString::fromUtf8(detail) : QString::fromUtf8(curl_easy_strerror(code));
        description = text;
    }
    return NetworkFailure::ofTransport(kind, static_cast<int>(code), description);
}

QString protocolName(long version) {
    switch (version) {
    case CURL_HTTP_VERSION_1_0: return QStringLiteral("http/1.0");
    case CURL_HTTP_VERSION_1_1: return QStringLiteral("http/1.1");
    case CURL_HTTP_VERSION_2_0: return QStringLiteral("h2");
    case CURL_HTTP_VERSION_3: return QStringLiteral("h3");
    default: return {};
    }
}
}  // namespace

// Names match in any case. When a header occurs more than once, the first one is returned.
std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return std::nullopt;
}

HttpSession::Configuration HttpSession::tunedConfiguration() {
    Configuration c;
    c.name = QStringLiteral("tuned");
    c.requestTimeoutMs = 30'000;
    c.resourceTimeoutMs = 60'000;
    c.maxConnectionsPerHost = 4;
    c.multiplex = true;
    return c;
}

HttpSession::Configuration HttpSession::systemConfiguration() {
    Configuration c;
    c.name = QStringLiteral("system");
    return c;
}

HttpSession& HttpSession::systemShared() {
    static HttpSession* session = new HttpSession(systemConfiguration());
    return *session;
}

// One transfer in flight on the worker.
struct Transfer {
    HttpSession::RequestId id = 0;
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpResponse response;
    // libcurl writes here while the transfer runs, so the buffer has to live as long as the
    // handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    SteadyClock::time_point started;
    std::optional<SteadyClock::time_point> uploadDone;
    // The status line of the final response arrived. libcurl's own first-byte time
    // is taken when an upload starts, so it cannot mark the response of a POST.
    std::optional<SteadyClock::time_point> responseStarted;
    // The body passed the request's limit and the transfer was cut off.
    bool tooLarge = false;

    ~Transfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }
};

// The thread that performs the transfers, with its queues. The mutex guards incoming, cancels,
// stopping and go, and the moment multi is set. The active map needs no lock: the worker alone
// uses it until the destructor has joined the thread.
struct HttpSession::Worker {
    static constexpr long kIdleWaitMs = 3'600'000;
    static constexpr long kBusyWaitMs = 1000;
    // A plain pointer is enough, since the session destroys its worker before anything else.
    HttpSession* owner;
    Configuration configuration;
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<RequestId> cancels;
    bool stopping = false;
    bool go = false;
    std::condition_variable released;
    // Keyed by libcurl's handle, because that is how a finished transfer is reported.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    // Counts requests from submit() until their completion is queued; atomic, so it can be read
    // without the mutex.
    std::atomic<int> pending{0};

    Worker(HttpSession* session, Configuration config) : owner(session), configuration(std::move(config)) {
        // Started in the body, when all the members exist, because the thread uses the mutex
        // straight away.
        thread = std::thread([this] {
            {
                std::unique_lock lock(mutex);
                // The condition also covers a release() that came before the wait. A stop before
                // release ends the thread with multi still null.
                released.wait(lock, [this] { return go || stopping; });
                if (stopping) return;
            }
            begin();
            run();
        });
    }

    // The owner's event loop has turned (see the constructor): the worker may start.
    void release() {
        std::lock_guard lock(mutex);
        go = true;
        released.notify_one();
    }

    // On the worker: opening libcurl and its TLS set-up take milliseconds the
    // creating (main) thread must not wait for. Until then requests only queue.
    void begin() {
        std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURLM* handle = curl_multi_init();
        if (configuration.maxConnectionsPerHost > 0)
            curl_multi_setopt(handle, CURLMOPT_MAX_HOST_CONNECTIONS, long(configuration.maxConnectionsPerHost));
        curl_multi_setopt(handle, CURLMOPT_PIPELINING, configuration.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
        std::lock_guard lock(mutex);
        // Set under the mutex, so a submitter sees either null, and run() finds its request on the
        // first pass, or a handle it can wake.
        multi = handle;
    }

    // Caller holds `mutex`; before begin() the worker has not yet looked at the queue.
    void wakeLocked() {
        // May be called from any thread. A wake-up sent while the worker is not polling makes its
        // next poll return at once, so none is lost.
        if (multi) curl_multi_wakeup(multi);
    }

    // Waits for the current pass of the loop to end. Requests still queued or in flight are
    // dropped without a completion.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            wakeLocked();
            released.notify_one();
        }
        thread.join();
        if (!multi) return;  // never started
        // Handles must leave the multi handle before they are freed, and the multi handle goes
        // last.
        for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi, easy);
        active.clear();
        curl_multi_cleanup(multi);
    }

    void submit(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(transfer));
            // Raised before the worker can take the transfer, so finish() cannot count below zero.
            ++pending;
            wakeLocked();
        }
    }

    // Only notes the id; the worker acts on it in its next pass and ignores an id that has already
    // finished.
    void cancel(RequestId id) {
        {
            std::lock_guard lock(mutex);
            cancels.push_back(id);
            wakeLocked();
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const qint64 bytes = static_cast<qint64>(size * count);
        // With a limit of 1000 and 900 bytes held, a block of 100 still fits. A block of 200 ends
        // the transfer, keeping its first 100 bytes if a truncated body is wanted and discarding
        // the whole body if not.
        if (bytes > t->request.maxResponseBytes - t->response.body.size()) {
            // A short count makes libcurl abort the transfer and close the connection.
            t->tooLarge = true;
            if (t->request.keepTruncatedBody) {
                t->response.body.append(data, static_cast<qsizetype>(t->request.maxResponseBytes - t->response.body.size()));
                return 0;
            }
            t->response.body.clear();
            // clear() and squeeze() give the memory back now, not when the response is destroyed.
            t->response.body.squeeze();
            return 0;
        }
        t->response.body.append(data, static_cast<qsizetype>(bytes));
        return size * count;
    }

    // libcurl hands over one header line at a time. Each status line starts afresh, so the time
    // and headers left at the end belong to the last response.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            t->responseStarted = SteadyClock::now();
            t->response.headers.clear();  // an interim or redirected response came first
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            t->response.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        return size * count;
    }

    // Notes the first call at which the whole body had gone out. Requests without a body have a
    // total of 0 and get no time. Returning anything but 0 would abort the transfer.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
        auto* t = static_cast<Transfer*>(user);
        if (!t->uploadDone && uploadTotal > 0 && uploaded >= uploadTotal) t->uploadDone = SteadyClock::now();
        return 0;
    }

    // Gives libcurl pointers into t, so the Transfer must stay at its address until the handle is
    // removed. Returns false only when no handle could be created.
    bool configure(Transfer& t) {
        CURL* easy = curl_easy_init();
        if (!easy) return false;
        t.easy = easy;
        const HttpRequest& r = t.request;
        const QByteArray url = r.url.toEncoded();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        // Keeps libcurl from using signals for its timeouts, which would not suit a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Local addresses are reached directly even when the environment names a proxy.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, configuration.tcpKeepAlive ? 1L : 0L);
        // A redirect is delivered as the response itself, so the URL check in run() has to look at
        // the request's own URL only.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // A declared length over the limit is refused before any of the body is read
        // (not for HEAD, whose length is that of a body never sent); the body
        // callback holds the limit for bodies of undeclared length.
        if (r.method.toUpper() != "HEAD" && r.maxResponseBytes > 0 && !r.keepTruncatedBody)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxResponseBytes));
        // The request's own timeout wins over the session's, and the resource timeout caps both.
        // In the tuned session 0 gives 30,000 ms, 10,000 stays and 90,000 becomes 60,000.
        const long timeout = std::min(r.timeoutMs > 0 ? r.timeoutMs : configuration.requestTimeoutMs,
                                      configuration.resourceTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
        // Waits to learn whether a connection being opened can be shared, instead of opening
        // another beside it.
        if (configuration.multiplex) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);

        const QByteArray method = r.method.toUpper();
        if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // libcurl does not copy this body; it stays valid because the request lives in the
            // Transfer. The explicit size lets a body contain zero bytes.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.constData());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
            // Methods such as PUT send their body the way POST does, with only the method's name
            // replaced.
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        }
        // No 100-continue round trip before the body.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        for (const auto& h : r.headers) {
            // libcurl drops "Name:" with nothing after it; "Name;" sends the header with an empty value.
            const QByteArray line = h.second.isEmpty() ? h.first + ";" : h.first + ": " + h.second;
            t.headerList = curl_slist_append(t.headerList, line.constData());
        }
        // The token goes bare into the named header if there is a name, and otherwise into
        // Authorization as a bearer token. The list copies each line, so the temporaries may go.
        if (!r.bearerToken.isEmpty() && !r.secretHeaderName.isEmpty())
            t.headerList = curl_slist_append(t.headerList,
                                             (r.secretHeaderName + ": " + r.bearerToken.reveal().toUtf8()).constData());
        else if (!r.bearerToken.isEmpty())
            t.headerList = curl_slist_append(t.headerList, ("Authorization: Bearer " + r.bearerToken.reveal().toUtf8()).constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
        // The zero point for uploadDone and responseStarted, taken close to where libcurl starts
        // its own times so that metricsOf() can compare them.
        t.started = SteadyClock::now();
        return true;
    }

    // libcurl's times are running totals, so each phase is the difference of two. Lookup at
    // 20,000, connect at 50,000 and TLS at 110,000 microseconds give 20 ms, 30 ms and 60 ms.
    static NetworkMetrics metricsOf(Transfer& t) {
        NetworkMetrics m;
        curl_off_t lookup = 0, connect = 0, tls = 0, pre = 0, first = 0, total = 0;
        long connects = 0, version = 0;
        curl_easy_getinfo(t.easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &tls);
        curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pre);
        curl_easy_getinfo(t.easy, CURLINFO_STARTTRANSFER_TIME_T, &first);
        curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total);
        curl_easy_getinfo(t.easy, CURLINFO_NUM_CONNECTS, &connects);
        curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
        // Times are microseconds from the start of the transfer.
        m.reusedConnection = connects == 0 && pre > 0;
        if (!m.reusedConnection) {
            if (connect > 0) {
                m.dnsMs = lookup / 1000;
                m.tcpMs = (connect - lookup) / 1000;
            }
            // Without TLS this time is 0 and the phase is left out.
            if (tls > 0) m.tlsMs = (tls - connect) / 1000;
        }
        if (pre > 0) {
            curl_off_t requestEnd = pre;
            // An upload ready to send at 112,000 and finished at 400,000 microseconds took 288 ms.
            // The larger value is taken because the two times come from different clocks and could
            // cross.
            if (t.uploadDone)
                requestEnd = std::max<curl_off_t>(
                    pre, std::chrono::duration_cast<std::chrono::microseconds>(*t.uploadDone - t.started).count());
            m.requestMs = (requestEnd - pre) / 1000;
        }
        if (t.responseStarted) {
            const curl_off_t start =
                std::chrono::duration_cast<std::chrono::microseconds>(*t.responseStarted - t.started).count();
            // With a total of 900,000 and a start at 850,000 the response took 50 ms; the lower
            // bound guards against the same crossing.
            m.responseMs = std::max<curl_off_t>(0, total - start) / 1000;
        } else if (first > 0) {
            m.responseMs = (total - first) / 1000;
        }
        if (total > 0) m.totalMs = total / 1000;
        m.protocol = protocolName(version);
        return m;
    }

    // The one way out for a transfer, whether answered, failed or refused. ran is false when it
    // never reached libcurl, and then there are no metrics and possibly no handle. One that did
    // run must already be off the multi handle, because it is freed here.
    void finish(std::unique_ptr<Transfer> t, std::optional<NetworkFailure> failure, bool ran) {
        if (ran) {
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            t->response.metrics = metricsOf(*t);
            // A status outside what an int holds is no HTTP answer.
            if (!failure) t->response.status = CheckedNumber::exactInteger<int>(static_cast<double>(status)).value_or(0);
        }
        t->response.failure = std::move(failure);
        // Runs on the worker, so costly reading of the response does not hold up the session's
        // thread. Skipped after a failure.
        if (!t->response.failure && t->request.digest) t->response.digested = t->request.digest(t->response);
        const RequestId id = t->id;
        // Shared pointers let the queued call carry the request and response without copying their
        // bodies.
        auto request = std::make_shared<HttpRequest>(std::move(t->request));
        auto response = std::make_shared<HttpResponse>(std::move(t->response));
        t.reset();
        HttpSession* session = owner;
        QMetaObject::invokeMethod(
            session, [session, id, request, response] { session->deliver(id, *request, std::move(*response)); },
            Qt::QueuedConnection);
        // Counted down only once the completion is queued: a caller that sees no
        // pending request and then drains its posted events has seen every completion.
        --pending;
    }

    // Each pass takes the new work, applies cancellations, lets libcurl move data, collects what
    // finished and then sleeps.
    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> added;
            std::vector<RequestId> cancelled;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // Swapping empties the queues in a moment, so send() does not wait while transfers
                // are set up.
                added.swap(incoming);
                cancelled.swap(cancels);
            }
            for (auto& t : added) {
                // Sent and cancelled within one pass: the request never goes out, and the later
                // search through active finds nothing for its id.
                if (std::find(cancelled.begin(), cancelled.end(), t->id) != cancelled.end()) {
                    finish(std::move(t), NetworkFailure::ofTransport(NetworkFailure::Transport::cancelled), false);
                    continue;
                }
                // Checked here so that a refused request still gets its completion later, like any
                // other.
                if (!ServiceEndpoints::isPermittedRequestUrl(t->request.url)) {
                    const bool plainHttp = t->request.url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
                    finish(std::move(t),
                           NetworkFailure::ofTransport(plainHttp ? NetworkFailure::Transport::insecureConnectionRefused
                                                                 : NetworkFailure::Transport::badURL),
                           false);
                    continue;
                }
                if (const std::optional<QByteArray> name = unsafeHeader(t->request)) {
                    // Only the name: the value may be a credential.
                    const QString detail = QStringLiteral("The request was not sent: its header \"%1\" holds a line "
                                                          "break or another control character.")
                                               .arg(QString::fromLatin1(*name));
                    finish(std::move(t), NetworkFailure::ofTransport(NetworkFailure::Transport::invalidHeader, 0, detail),
                           false);
                    continue;
                }
                if (!configure(*t)) {
                    finish(std::move(t), NetworkFailure::ofTransport(NetworkFailure::Transport::other), false);
                    continue;
                }
                // Read before the move empties t. The Transfer itself does not move in memory, so
                // the pointers given to libcurl stay valid.
                CURL* easy = t->easy;
                active.emplace(easy, std::move(t));
                curl_multi_add_handle(multi, easy);
            }
            for (RequestId id : cancelled) {
                for (auto it = active.begin(); it != active.end(); ++it) {
                    if (it->second->id != id) continue;
                    // Has to come before finish(), which frees the handle.
                    curl_multi_remove_handle(multi, it->first);
                    std::unique_ptr<Transfer> t = std::move(it->second);
                    active.erase(it);
                    finish(std::move(t), NetworkFailure::ofTransport(NetworkFailure::Transport::cancelled), true);
                    break;
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                // Copied out first, because removing the handle invalidates the message.
                const CURLcode result = msg->data.result;
                curl_multi_remove_handle(multi, easy);
                auto it = active.find(easy);
                if (it == active.end()) continue;
                std::unique_ptr<Transfer> t = std::move(it->second);
                active.erase(it);
                std::optional<NetworkFailure> failure;
                // Looks at the flag before the result, since cutting the body off makes libcurl
                // report an error even when the truncated body is wanted.
                if (t->tooLarge && t->request.keepTruncatedBody) {
                    t->response.truncated = true;  // the head of the body is the answer
                } else if (t->tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
                    failure = NetworkFailure::ofTransport(NetworkFailure::Transport::responseTooLarge,
                                                          static_cast<int>(result));
                } else if (result != CURLE_OK) {
                    long osErrno = 0;
                    // Read while the handle still exists; finish() frees it.
                    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
                    failure = failureFromCurl(result, osErrno, t->errorBuffer);
                }
                finish(std::move(t), std::move(failure), true);
            }
            // Sleep until curl's own next deadline; with nothing in flight, until new
            // work or a stop wakes the loop, so an idle program does not tick.
            long next = -1;
            curl_multi_timeout(multi, &next);
            const long cap = active.empty() ? kIdleWaitMs : kBusyWaitMs;
            // A negative value means libcurl has no deadline. A deadline in 40 ms gives a wait of
            // 40; none at all with nothing active gives the full hour. Socket activity and
            // wake-ups end the wait early.
            const long wait = next < 0 ? cap : std::min(next, cap);
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }
};

// The callbacks of requests not yet delivered. Used by send(), cancel() and deliver() on the
// session's thread, and so without a lock.
struct HttpSession::Waiting {
    struct Entry {
        QPointer<QObject> context;
        // Tells a request sent without a context, whose callback runs regardless, from one whose
        // context has since been destroyed.
        bool hasContext = false;
        Completion done;
    };
    QHash<RequestId, Entry> entries;
};

HttpSession::HttpSession(Configuration configuration, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      waiting_(std::make_unique<Waiting>()) {
    worker_ = std::make_unique<Worker>(this, configuration_);
    // libcurl is opened once this thread's event loop turns: opened at once, it
    // took the loader (and memory map) from the rest of the program's start-up and
    // delayed the tray icon by some 15 ms. Requests sent before then wait.
    QMetaObject::invokeMethod(this, [worker = worker_.get()] { worker->release(); }, Qt::QueuedConnection);
}

// Completions already queued disappear with the object, so callbacks still waiting are not run.
HttpSession::~HttpSession() {
    // Stops the worker first: no completion can be posted after this line.
    worker_.reset();
}

// Rejects control characters, tab included: a value holding a carriage return (0x0D) fails. The
// cast to unsigned lets UTF-8 bytes from 0x80 up pass, where a signed char would make them
// negative.
bool HttpSession::isHeaderSafe(const QByteArray& text) {
    return std::none_of(text.cbegin(), text.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Returns the name of the first header that must not be sent, or nothing when all may go.
std::optional<QByteArray> HttpSession::unsafeHeader(const HttpRequest& request) {
    // A name that is itself unsafe is not repeated in the message.
    const QByteArray badName("(a header name)");
    for (const auto& h : request.headers) {
        if (h.first.isEmpty() || !isHeaderSafe(h.first)) return badName;
        if (!isHeaderSafe(h.second)) return h.first;
    }
    // Without a token configure() does not use the secret header name, so it is not checked.
    if (request.bearerToken.isEmpty()) return std::nullopt;
    if (!isHeaderSafe(request.secretHeaderName)) return badName;
    if (!isHeaderSafe(request.bearerToken.reveal().toUtf8()))
        return request.secretHeaderName.isEmpty() ? QByteArray("Authorization") : request.secretHeaderName;
    return std::nullopt;
}

// To be called on the session's thread. The callback is stored before the request is submitted, so
// even an immediate completion finds it.
HttpSession::RequestId HttpSession::send(HttpRequest request, QObject* context, Completion done) {
    const RequestId id = nextId_++;
    waiting_->entries.insert(id, Waiting::Entry{QPointer<QObject>(context), context != nullptr, std::move(done)});
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->request = std::move(request);
    worker_->submit(std::move(transfer));
    return id;
}

void HttpSession::cancel(RequestId id) {
    // An id already delivered is ignored. A cancelled request still gets its callback, normally
    // with the cancelled failure, but with the real result if it finished first.
    if (waiting_->entries.contains(id)) worker_->cancel(id);
}

int HttpSession::pendingRequests() const { return worker_->pending.load(); }

void HttpSession::deliver(RequestId id, const HttpRequest& request, HttpResponse response) {
    // Taken out before the callback runs, so it runs once and may itself call send(), which
    // changes the table.
    Waiting::Entry entry = waiting_->entries.take(id);
    // Requests that never ran have no metrics. The observer hears of the others even when the
    // context is gone and the callback is dropped.
    if (response.metrics && metricsObserver_) metricsObserver_(request, *response.metrics);
    if (entry.hasContext && !entry.context) return;
    if (entry.done) entry.done(response);
}
