#pragma once
#include <QString>

// Makes the desktop hand URLs of the program's own scheme to the program.
class UrlSchemes {
public:
    struct Result {
        bool ok = true;
        QString error;
    };
    virtual ~UrlSchemes() = default;
    // Registers the program as the handler of `scheme` ("wispertail") and makes it
    // the default. Idempotent.
    virtual Result registerHandler(const QString& scheme) = 0;
    virtual bool isDefaultHandler(const QString& scheme) const = 0;
};
