#pragma once
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;
struct Platform;

// Owns the long-lived objects of the running program and the status item.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(Platform& platform, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    QSystemTrayIcon* statusItem() const { return trayIcon_.get(); }

signals:
    void quitRequested();

private:
    void setUpStatusItem();

    Platform& platform_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
};
