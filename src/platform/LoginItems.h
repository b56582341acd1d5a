#pragma once
#include <QString>

// Registration of the program as something the desktop starts at login.
class LoginItems {
public:
    struct Result {
        bool ok = true;
        QString error;
    };
    virtual ~LoginItems() = default;
    // Registering again when already registered succeeds and refreshes the entry.
    virtual Result registerAtLogin() = 0;
    virtual Result unregisterAtLogin() = 0;
    virtual bool isRegistered() const = 0;
};
