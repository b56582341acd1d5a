#pragma once
#include <QString>
#include <QVariant>
#include <functional>

// The application-update framework: reads the update feed and reports what a
// check found. It installs nothing itself here; how an update is presented is
// the framework's business.
class Updater {
public:
    struct Delegate {
        // May be called on any thread.
        std::function<void(const QString& displayVersion)> didFindValidUpdate;
        std::function<void()> didNotFindUpdate;
    };
    virtual ~Updater() = default;

    // The configured feed as the build records it (any type); an absent, empty or
    // non-text value means there is no feed.
    virtual QVariant feedSetting() const = 0;
    // Starts the framework with its delegate. Called once, only when there is a feed.
    virtual void start(Delegate delegate) = 0;
    // A check the user asked for; the framework presents its outcome.
    virtual void checkForUpdates() = 0;
    // What the "no updates" alert says after its first paragraph: where updates of
    // this build really come from.
    virtual QString unavailableExplanation() const = 0;
};
