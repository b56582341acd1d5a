#pragma once
#include <QMutex>
#include <QString>
#include <optional>

class Defaults;

// The installation's device identifier, created once and kept in the settings.
// When the settings file was found damaged and its entry did not survive, the
// identifier is taken from the kept copy rather than made anew.
class DeviceUUIDManager {
public:
    static inline const QString kDefaultsKey = QStringLiteral("Wispertail_DeviceUUID");

    // Loads (or creates) the identifier at once, so the cache is filled from the start.
    explicit DeviceUUIDManager(Defaults& defaults);
    static DeviceUUIDManager& shared();

    QString getOrCreateDeviceUUID();
    bool verifyUUIDIntegrity() const;
    static bool isValid(const QString& text);

private:
    std::optional<QString> recoverFromKeptCopy() const;
    Defaults& userDefaults_;
    QMutex mutex_;
    std::optional<QString> cachedUUID_;
};
