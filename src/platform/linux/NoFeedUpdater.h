#pragma once
#include "platform/Updater.h"

// Linux builds have no update feed: the distribution's packages bring new versions.
class NoFeedUpdater final : public Updater {
public:
    QVariant feedSetting() const override { return {}; }
    void start(Delegate) override {}
    void checkForUpdates() override {}
    QString unavailableExplanation() const override;
};
