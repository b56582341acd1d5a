/*
 * Turns a failed request into a kind of error and then into text. classifyError reduces a
 * NetworkFailure to a NetworkErrorType, which the two text functions take: getUserFriendlyMessage
 * words a sentence for the place the request came from, getErrorTypeDescription gives a short
 * label that ignores that place. logName maps the same context to a fixed name. The functions hold
 * no state of their own, so the type passed between them carries everything the wording needs: a
 * status for server errors, the original failure for unclassified ones.
 */
#include "transcription/NetworkErrorHandler.h"

#include "app/LocalizationService.h"

namespace NetworkErrorHandler {
using Kind = NetworkErrorType::Kind;
using Transport = NetworkFailure::Transport;

// The domain decides which field is read: transport failures go by `transport`, the rest by
// `code`. Kinds built with of() drop the failure, so its description is gone after classification;
// only the unclassified results keep it.
NetworkErrorType classifyError(const NetworkFailure& failure) {
    if (failure.domain == NetworkFailure::Domain::transport) {
        switch (failure.transport) {
        case Transport::notConnectedToInternet: return NetworkErrorType::of(Kind::noInternet);
        // Told apart from a service that does not answer: here nothing was reached at all.
        case Transport::cannotFindHost: return NetworkErrorType::of(Kind::hostNotFound);
        case Transport::timedOut: return NetworkErrorType::of(Kind::timedOut);
        case Transport::insecureConnectionRefused: return NetworkErrorType::of(Kind::secureConnectionRequired);
        case Transport::dataNotAllowed:
        case Transport::bodyStreamExhausted: return NetworkErrorType::of(Kind::dataError);
        // Kept out of the default below, which would report a request ended by HttpSession::cancel
        // as a failed connection.
        case Transport::cancelled: return NetworkErrorType::of(Kind::cancelled);
        // Not the network's fault: the user is told which header could not be sent.
        case Transport::invalidHeader: return NetworkErrorType{Kind::unclassified, 0, failure};
        // Takes each transport value not named above, so a newly added one reads as a connection
        // failure until it gets its own case.
        default: return NetworkErrorType::of(Kind::connectionFailed);
        }
    }
    // Reached only outside the transport domain, since every branch of the switch above returns.
    // The code is compared with HTTP statuses from here on.
    const int code = failure.code;
    if (code == 429) return NetworkErrorType::of(Kind::rateLimited);
    if (code == 401 || code == 403) return NetworkErrorType::of(Kind::authenticationFailed);
    // The status is kept because the messages print it: 503 gives httpServerError with status 503,
    // while 404 passes all three tests and ends as unclassified with status 0.
    if (code >= 500 && code <= 599) return NetworkErrorType{Kind::httpServerError, code, {}};
    return NetworkErrorType{Kind::unclassified, 0, failure};
}

QString getUserFriendlyMessage(const NetworkErrorType& type, NetworkErrorContext context) {
    // Chooses one of four wordings by context. The parameters share one type, so the compiler
    // can't catch swapped texts: each call must keep the order token, account, transcription,
    // network.
    auto pick = [context](const char* token, const char* account, const char* transcription, const char* network) {
        switch (context) {
        case NetworkErrorContext::apiTokenService: return QString::fromUtf8(token);
        case NetworkErrorContext::userAccount: return QString::fromUtf8(account);
        case NetworkErrorContext::transcription: return QString::fromUtf8(transcription);
        case NetworkErrorContext::network: break;
        }
        return QString::fromUtf8(network);
    };
    switch (type.kind) {
    case Kind::connectionFailed:
        return pick("Could not connect to the server. Server may be down",
                    "Server Connection Error: Could not connect to the server",
                    "Transcription server is currently unavailable", "Server is currently unavailable");
    case Kind::hostNotFound: {
        // Starts as the network key, so that context needs no assignment in the switch. Unlike the
        // literal texts of the other kinds, this message is looked up through LocalizationService.
        const char* key = "network_error_host_not_found_network";
        switch (context) {
        case NetworkErrorContext::apiTokenService: key = "network_error_host_not_found_token"; break;
        case NetworkErrorContext::userAccount: key = "network_error_host_not_found_account"; break;
        case NetworkErrorContext::transcription: key = "network_error_host_not_found_transcription"; break;
        case NetworkErrorContext::network: break;
        }
        return LocalizationService::shared().localizedString(QString::fromLatin1(key));
    }
    case Kind::timedOut:
        return pick("Request timed out. Server may be slow or unreachable", "Network Timeout Error: Request timed out",
                    "Transcription request timed out", "Request timed out. Please try again");
    case Kind::noInternet:
        return pick("No internet connection available", "Internet Connection Error: No internet connection available",
                    "No internet connection for transcription", "No internet connection available");
    case Kind::authenticationFailed:
        return pick("Invalid or expired API token", "Authentication failed: Invalid API token",
                    "Authentication failed for transcription service", "Authentication failed");
    case Kind::rateLimited:
        return pick("Rate limit exceeded, please try again later", "Too many requests. Please wait before trying again",
                    "Transcription rate limit exceeded", "Too many requests. Please try again later");
    case Kind::httpServerError: {
        const QString s = QString::number(type.status);
        switch (context) {
        case NetworkErrorContext::userAccount: return QStringLiteral("Server Error: HTTP ") + s;
        case NetworkErrorContext::transcription: return QStringLiteral("Transcription server error (") + s + ")";
        // Serves both apiTokenService and network; 503 becomes "Server error (503). Please try
        // again later".
        default: return QStringLiteral("Server error (") + s + QStringLiteral("). Please try again later");
        }
    }
    case Kind::secureConnectionRequired: return QStringLiteral("Secure connection required");
    case Kind::dataError: return QStringLiteral("Network data error occurred");
    case Kind::cancelled: return QStringLiteral("Request was cancelled");
    case Kind::unclassified: break;
    }
    // Only the unclassified kind gets here, and its text depends on the failure that classifyError
    // stored. A type made with of(Kind::unclassified) has just a default-constructed failure to
    // describe.
    return QStringLiteral("Network error: ") + type.failure.description;
}

QString getErrorTypeDescription(const NetworkErrorType& type) {
    switch (type.kind) {
    case Kind::connectionFailed: return QStringLiteral("Server Connection Error");
    case Kind::hostNotFound:
        return LocalizationService::shared().localizedString(QStringLiteral("network_error_host_not_found_label"));
    case Kind::timedOut: return QStringLiteral("Network Timeout Error");
    case Kind::noInternet: return QStringLiteral("Internet Connection Error");
    case Kind::authenticationFailed: return QStringLiteral("Authentication Error");
    case Kind::rateLimited: return QStringLiteral("Rate Limit Error");
    case Kind::secureConnectionRequired: return QStringLiteral("Security Error");
    case Kind::dataError: return QStringLiteral("Data Error");
    case Kind::httpServerError: return QStringLiteral("Server Error (%1)").arg(type.status);
    case Kind::cancelled: return QStringLiteral("Request Cancelled");
    // With no default label, a compiler that checks enum switches can point out a newly added kind
    // missing here.
    case Kind::unclassified: break;
    }
    return QStringLiteral("Unknown Network Error");
}

QString logName(NetworkErrorContext context) {
    switch (context) {
    case NetworkErrorContext::apiTokenService: return QStringLiteral("APITokenService");
    case NetworkErrorContext::userAccount: return QStringLiteral("UserAccount");
    case NetworkErrorContext::transcription: return QStringLiteral("Transcription");
    case NetworkErrorContext::network: break;
    }
    return QStringLiteral("Network");
}
}  // namespace NetworkErrorHandler
