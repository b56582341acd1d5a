#pragma once
#include <QString>

class Defaults;
class LoginItems;

// Applies the user's launch-at-login choice ("AutoStartEnabled").
class LoginItemManager {
public:
    static inline const QString kDefaultsKey = QStringLiteral("AutoStartEnabled");

    LoginItemManager(Defaults& defaults, LoginItems& loginItems);
    static LoginItemManager& shared();

    void initializeWithDefaults();
    void setEnabled(bool enabled);

private:
    void enable();
    void disable();
    Defaults& defaults_;
    LoginItems& loginItems_;
};
