#include "platform/linux/QtNetworkPath.h"

#include "platform/Log.h"

#include <QNetworkInformation>
#include <QTimer>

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
    // The backend is a plugin that asks the system over D-Bus: loaded once the event
    // loop has turned, so start-up (and the tray icon) does not wait for it. A zero
    // timer rather than a posted call: it runs once the work start-up posts is through,
    // not in the same stretch of the main thread.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer, onReport = std::move(onReport)] {
        timer->deleteLater();
        begin(onReport);
    });
    timer->start(0);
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
