#include "platform/linux/QtNetworkPath.h"

#include "platform/Log.h"

#include <QNetworkInformation>

namespace {
std::optional<NetworkPath::Report> reportOf(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected: return NetworkPath::Report::unsatisfied;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online: return NetworkPath::Report::satisfied;
    case QNetworkInformation::Reachability::Unknown: break;
    }
    return std::nullopt;
}
}  // namespace

void QtNetworkPath::start(std::function<void(Report)> onReport) {
    // The backend is a plugin that asks the system over D-Bus: loaded on the next
    // turn of the event loop, where the first report has always come, so start-up
    // (and the tray icon) does not wait for it.
    QMetaObject::invokeMethod(this, [this, onReport = std::move(onReport)] { begin(onReport); }, Qt::QueuedConnection);
}

void QtNetworkPath::begin(const std::function<void(Report)>& onReport) {
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        Log::line(QStringLiteral("⚠️ NetworkMonitor: no network information backend; status stays unknown"));
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    auto report = [onReport](QNetworkInformation::Reachability reachability) {
        if (const auto r = reportOf(reachability)) onReport(*r);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    // The first report, as the system sees the path now.
    report(info->reachability());
}
