#pragma once
#include <QString>

// Why a request failed. Transport failures come from the HTTP client; a caller
// that wants an HTTP status classified builds a `status` failure with that code.
struct NetworkFailure {
    enum class Domain { transport, status };
    // Transport failures, by what they mean to the user rather than by library code.
    enum class Transport {
        notConnectedToInternet,
        timedOut,
        insecureConnectionRefused,  // plain http to a host that is not this machine
        dataNotAllowed,
        bodyStreamExhausted,
        cannotConnectToHost,
        cannotFindHost,
        connectionLost,
        secureConnectionFailed,
        badURL,
        cancelled,
        responseTooLarge,  // the reply body passed the request's limit; the transfer was cut off
        invalidHeader,     // a header name or value held a control character; nothing was sent
        other,
    };

    Domain domain = Domain::transport;
    Transport transport = Transport::other;
    int code = 0;  // the HTTP client's own error code, or the HTTP status
    QString description;

    static NetworkFailure ofTransport(Transport kind, int libraryCode = 0, QString detail = {});
    static NetworkFailure ofStatus(int status, QString description);
    bool isCancelled() const { return domain == Domain::transport && transport == Transport::cancelled; }
    // The platform-style sentence for a transport kind ("The request timed out.").
    static QString describe(Transport kind);
};
