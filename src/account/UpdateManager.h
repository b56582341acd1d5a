#pragma once
#include <QObject>

class AlertPresenter;
class Updater;

// The program's only contact with the update framework: starts it when a feed is
// configured, asks for checks on demand and publishes whether the last check
// found an update. Main thread; the framework's reports may come from any thread.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    // `alerts` none: AlertPresenter::shared().
    UpdateManager(Updater* updater, AlertPresenter* alerts = nullptr, QObject* parent = nullptr);
    static UpdateManager& shared();
    // Lets the program choose the update framework before first use.
    static void setSharedUpdater(Updater* updater);

    void checkForUpdates();
    bool isSparkleAvailable() const { return isSparkleAvailable_; }
    bool isUpdateAvailable() const { return isUpdateAvailable_; }

signals:
    void isUpdateAvailableChanged(bool available);

private:
    void setUpdateAvailable(bool available);

    Updater* updater_;
    AlertPresenter* alerts_;
    bool isSparkleAvailable_ = false;
    bool isUpdateAvailable_ = false;
};
