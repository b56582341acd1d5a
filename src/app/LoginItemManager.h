#pragma once
#include "platform/LoginItems.h"

#include <QString>

class Defaults;

// Applies the user's launch-at-login choice ("AutoStartEnabled").
class LoginItemManager {
public:
    static inline const QString kDefaultsKey = QStringLiteral("AutoStartEnabled");

    LoginItemManager(Defaults& defaults, LoginItems& loginItems);
    static LoginItemManager& shared();

    void initializeWithDefaults();
    // Stores the choice and registers or unregisters. When the desktop refuses, the
    // stored value goes back to what the desktop has, so it never claims a start at
    // login that will not happen; the result says why.
    LoginItems::Result setEnabled(bool enabled);
    bool isRegistered() const;

private:
    void enable();
    Defaults& defaults_;
    LoginItems& loginItems_;
};
