#pragma once
#include <QMutex>
#include <QString>
#include <optional>

class Defaults;

// The installation's device identifier, created once and kept in the settings.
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
    Defaults& userDefaults_;
    QMutex mutex_;
    std::optional<QString> cachedUUID_;
};
