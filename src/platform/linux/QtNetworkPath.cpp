#include "platform/linux/QtNetworkPath.h"

#include "platform/Log.h"

#include <QFutureWatcher>
#include <QNetworkInformation>
#include <QtConcurrent/QtConcurrentRun>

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
    // The backend is a plugin: finding it scans the plugin folder and opening it runs the
    // loader, tens of milliseconds of the main thread under load. A worker does both
    // (the list of backends loads every factory, which the loader hands to the main
    // thread); the instance itself is made here once it is through, so its signals
    // belong to the main thread, and it finds the factories in place.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, onReport = std::move(onReport)] {
        watcher->deleteLater();
        begin(onReport);
    });
    watcher->setFuture(QtConcurrent::run([] { QNetworkInformation::availableBackends(); }));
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
