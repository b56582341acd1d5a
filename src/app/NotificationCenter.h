#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// Named notifications between subsystems ("AppLanguageChanged",
// "NetworkStatusChanged", ...), posted and observed on the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();
    void post(const QString& name, const QVariant& object = {});

signals:
    void posted(const QString& name, const QVariant& object);
};
