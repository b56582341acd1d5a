/*
 * Posts desktop notifications as asynchronous D-Bus calls, so results reach the caller through
 * callbacks from the event loop. Posting takes two round trips: the server's capabilities are
 * asked first, and the reply handler then sends the notification, because the form of the body
 * depends on them. The permission check is the same first query, reduced to whether it was
 * answered. The notifier owns the watchers of its pending calls, so destroying it drops them and
 * their callbacks do not run.
 */
#include "platform/linux/DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBundleIcon = QStringLiteral(":/Wispertail_Wispertail.bundle/Assets/Icons/wispertail.svg");
}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

QString DBusNotifier::bodyFor(const QString& body, const QStringList& capabilities) {
    // With body-markup, "1 < 2" is sent as "1 &lt; 2"; a server without it would show the entity
    // literally, so it gets the text unchanged.
    return capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
}

QString DBusNotifier::iconReference() {
    // Runs once per process; a fallback to the icon name is kept too, so a failed write is not
    // tried again.
    static const QString reference = [] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString path = folder + QStringLiteral("/wispertail.svg");
        QFile source(kBundleIcon);
        if (!QDir().mkpath(folder) || !source.open(QIODevice::ReadOnly)) return kDesktopEntry;
        const QByteArray data = source.readAll();
        QFile target(path);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(data) != data.size())
            return kDesktopEntry;
        return QUrl::fromLocalFile(path).toString();
    }();
    return reference;
}

void DBusNotifier::capabilities(std::function<void(std::optional<QStringList>)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        // The watcher is still emitting its signal here, so its deletion waits for the event loop.
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            done(std::nullopt);
            return;
        }
        done(reply.value());
    });
}

void DBusNotifier::hasPermission(std::function<void(bool)> done) {
    capabilities([done = std::move(done)](const std::optional<QStringList>& caps) { done(caps.has_value()); });
}

void DBusNotifier::post(const QString& summary, const QString& body,
                        std::function<void(std::optional<quint32>)> done) {
    QPointer<DBusNotifier> self(this);
    capabilities([self, summary, body, done = std::move(done)](const std::optional<QStringList>& caps) mutable {
        if (!self || !caps) {
            if (done) done(std::nullopt);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
        // The integer types are part of the Notify signature. The 0 replaces no earlier
        // notification, the empty list offers no actions, and -1 leaves the expiry to the server.
        call << kAppName << quint32(0) << iconReference() << summary << bodyFor(body, *caps) << QStringList()
             << hints << qint32(-1);
        // This call has a timeout of its own, so with the 5000 ms of the first one the outcome can
        // take about 10 seconds.
        auto* watcher = new QDBusPendingCallWatcher(self->bus_.asyncCall(call, kTimeoutMs), self);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, self,
                         [done = std::move(done)](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             QDBusPendingReply<quint32> reply = *w;
                             if (!done) return;
                             if (reply.isError())
                                 done(std::nullopt);
                             else
                                 done(reply.value());
                         });
    });
}
