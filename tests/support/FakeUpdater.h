#pragma once
#include "platform/Updater.h"

#include <QStringList>

// A scripted update framework: the test sets the feed and plays the framework's
// reports; the log records what the program asked.
class FakeUpdater final : public Updater {
public:
    QVariant feedSetting() const override { return feed; }
    void start(Delegate delegate) override;
    void checkForUpdates() override { log << "check"; }
    QString unavailableExplanation() const override { return QStringLiteral("Updates come from elsewhere."); }

    // The framework's reports, as it would send them (any thread).
    void reportFound(const QString& version) const;
    void reportNotFound() const;

    QVariant feed;
    QStringList log;  // "start", "check"

private:
    Delegate delegate_;
};
