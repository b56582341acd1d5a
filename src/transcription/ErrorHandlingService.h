#pragma once
#include <QObject>

// The process-wide error-batching service; created at start-up and kept by the
// application delegate.
class ErrorHandlingService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static ErrorHandlingService& shared();
};
