#pragma once
#include "transcription/NetworkFailure.h"

#include <QString>

// The kind of a failed request.
struct NetworkErrorType {
    enum class Kind {
        connectionFailed,
        // The service's address could not be looked up: no network, or no name service.
        hostNotFound,
        timedOut,
        noInternet,
        authenticationFailed,
        rateLimited,
        secureConnectionRequired,
        dataError,
        httpServerError,  // status
        unclassified,     // the failure itself
        // A request the program itself cancelled: not a connection problem.
        cancelled,
    };
    Kind kind = Kind::unclassified;
    int status = 0;
    NetworkFailure failure;

    static NetworkErrorType of(Kind kind) { return NetworkErrorType{kind, 0, {}}; }
    friend bool operator==(const NetworkErrorType& a, const NetworkErrorType& b) {
        return a.kind == b.kind && a.status == b.status;
    }
};

// Where the failed request came from; selects the message and the log name.
enum class NetworkErrorContext { apiTokenService, userAccount, transcription, network };

// Stateless classification of failed requests; callable from any thread.
namespace NetworkErrorHandler {
NetworkErrorType classifyError(const NetworkFailure& failure);
QString getUserFriendlyMessage(const NetworkErrorType& type, NetworkErrorContext context);
QString getErrorTypeDescription(const NetworkErrorType& type);
QString logName(NetworkErrorContext context);
}  // namespace NetworkErrorHandler
