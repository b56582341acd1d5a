#pragma once
#include "platform/NetworkPath.h"

#include <QObject>

// Network path reports from QNetworkInformation. Without a backend (containers,
// CI) nothing is reported and the status stays unknown, which counts as online.
class QtNetworkPath final : public QObject, public NetworkPath {
    Q_OBJECT
public:
    using QObject::QObject;
    void start(std::function<void(Report)> onReport) override;

private:
    void begin(const std::function<void(Report)>& onReport);
};
