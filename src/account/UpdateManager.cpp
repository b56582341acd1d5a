/*
 * Connects the update framework to the rest of the program. The constructor decides once whether
 * updates are available and starts the updater. The updater's reports are queued back to this
 * object, where setUpdateAvailable() records them and signals a change. checkForUpdates() either
 * hands the request to the updater or explains in an alert why it can't.
 */
#include "account/UpdateManager.h"

#include "account/AlertPresenter.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Updater.h"

#include <QPointer>
#include <QTimer>

namespace {
// Read once, when shared() builds its instance, so setting it later doesn't affect that instance.
Updater* g_updater = nullptr;
}

UpdateManager::UpdateManager(Updater* updater, AlertPresenter* alerts, QObject* parent)
    : QObject(parent), updater_(updater), alerts_(alerts) {
    const QVariant feed = updater_ ? updater_->feedSetting() : QVariant();
    // The type is tested as well as the text, because toString() would turn a number into a
    // non-empty string.
    if (feed.typeId() == QMetaType::QString && !feed.toString().isEmpty()) {
        Log::line(QStringLiteral("✅ UpdateManager: SUFeedURL found: ") + feed.toString());
        isSparkleAvailable_ = true;
        const QPointer<UpdateManager> self(this);
        Updater::Delegate delegate;
        // The queued call moves the change to the manager's own thread, whichever thread reports.
        delegate.didFindValidUpdate = [self](const QString& version) {
            Log::line(QStringLiteral("✨ UpdateManager: Update available: ") + version);
            if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->setUpdateAvailable(true); }, Qt::QueuedConnection);
        };
        delegate.didNotFindUpdate = [self] {
            Log::line(QStringLiteral("✨ UpdateManager: No update found."));
            if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->setUpdateAvailable(false); }, Qt::QueuedConnection);
        };
        updater_->start(std::move(delegate));
    } else {
        Log::line(QStringLiteral("⚠️ UpdateManager: SUFeedURL not found in Info.plist - updates disabled (debug build?)"));
    }
}

UpdateManager& UpdateManager::shared() {
    static UpdateManager* instance = [] {
        return new UpdateManager(g_updater ? g_updater : Platform::shared().updater);
    }();
    return *instance;
}

void UpdateManager::setSharedUpdater(Updater* updater) { g_updater = updater; }

void UpdateManager::checkForUpdates() {
    if (!isSparkleAvailable_) {
        Log::line(QStringLiteral("⚠️ UpdateManager: Cannot check for updates - Sparkle not available (debug build)"));
        AlertRequest alert;
        alert.title = QStringLiteral("Updates Not Available");
        alert.text = QStringLiteral("Automatic updates are only available in distribution builds.\n\n") +
                     (updater_ ? updater_->unavailableExplanation() : QString());
        alert.buttons = {QStringLiteral("OK")};
        // Presented on a later turn, so checkForUpdates() returns before the alert opens; the
        // presenter is looked up at that point.
        QTimer::singleShot(0, this, [this, alert] {
            AlertPresenter* presenter = alerts_ ? alerts_ : AlertPresenter::shared();
            if (presenter) presenter->present(alert, [](int) {});
        });
        return;
    }
    Log::line(QStringLiteral("✨ UpdateManager: Checking for updates..."));
    // isSparkleAvailable_ becomes true only with a non-null updater_, so no null test is needed
    // here.
    updater_->checkForUpdates();
}

void UpdateManager::setUpdateAvailable(bool available) {
    if (isUpdateAvailable_ == available) return;
    isUpdateAvailable_ = available;
    emit isUpdateAvailableChanged(available);
}
