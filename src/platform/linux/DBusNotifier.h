#pragma once
#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// Notifications through org.freedesktop.Notifications on the session bus. The
// body is plain text: where the server reads markup it is escaped first.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kAppName = QStringLiteral("Wispertail");
    static inline const QString kDesktopEntry = QStringLiteral("com.wispertail.app");
    static constexpr int kTimeoutMs = 5000;

    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void post(const QString& summary, const QString& body,
              std::function<void(std::optional<quint32>)> done = {}) override;
    void hasPermission(std::function<void(bool)> done) override;

    // The body as sent to a server with the given capabilities.
    static QString bodyFor(const QString& body, const QStringList& capabilities);
    // Our icon as a file the server can read (the bundle lives in the program's
    // resources); the desktop entry's icon name when it cannot be written.
    static QString iconReference();

private:
    // Asks for the server's capabilities; none when no server answers.
    void capabilities(std::function<void(std::optional<QStringList>)> done);

    QDBusConnection bus_;
};
