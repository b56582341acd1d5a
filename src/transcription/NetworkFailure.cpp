/*
 * Builds the failure record that describes why a request did not succeed, together with the
 * sentence that goes with it. One factory covers failures of the transfer itself, the other covers
 * HTTP statuses, and each sets the domain that tells a reader how to interpret the code. The
 * transport factory falls back to the table of fixed sentences when it gets no detail of its own.
 */
#include "transcription/NetworkFailure.h"

NetworkFailure NetworkFailure::ofTransport(Transport kind, int libraryCode, QString detail) {
    NetworkFailure f;
    f.domain = Domain::transport;
    f.transport = kind;
    f.code = libraryCode;
    // A caller's detail wins; an empty one, which is also the default argument, gives the fixed
    // sentence for the kind.
    f.description = detail.isEmpty() ? describe(kind) : detail;
    return f;
}

NetworkFailure NetworkFailure::ofStatus(int status, QString description) {
    NetworkFailure f;
    // The transport field keeps its initial `other`, so it says nothing here; readers must check
    // the domain first, as isCancelled() does.
    f.domain = Domain::status;
    f.code = status;
    f.description = std::move(description);
    return f;
}

QString NetworkFailure::describe(Transport kind) {
    switch (kind) {
    case Transport::notConnectedToInternet: return QStringLiteral("The Internet connection appears to be offline.");
    case Transport::timedOut: return QStringLiteral("The request timed out.");
    case Transport::insecureConnectionRefused:
        return QStringLiteral("The resource could not be loaded because a secure connection is required.");
    case Transport::dataNotAllowed: return QStringLiteral("The network data is not allowed.");
    case Transport::bodyStreamExhausted: return QStringLiteral("The request body could not be sent.");
    case Transport::cannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case Transport::cannotFindHost: return QStringLiteral("A server with the specified hostname could not be found.");
    case Transport::connectionLost: return QStringLiteral("The network connection was lost.");
    case Transport::secureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case Transport::badURL: return QStringLiteral("unsupported URL");
    case Transport::cancelled: return QStringLiteral("cancelled");
    case Transport::responseTooLarge: return QStringLiteral("The server's reply was too large.");
    case Transport::invalidHeader:
        return QStringLiteral("The request was not sent: a header holds a line break or another control character.");
    // Leaves the switch for the general sentence below, which also serves a value outside the
    // enumerators.
    case Transport::other: break;
    }
    return QStringLiteral("An unknown network error occurred.");
}
