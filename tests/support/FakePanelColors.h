#pragma once
#include "platform/PanelColors.h"

#include <QObject>
#include <QPointer>

// A tray that names the colour `set` gives it, at once to the watcher.
class FakePanelColors final : public PanelColors {
public:
    void watch(QObject* context, std::function<void(std::optional<QColor>)> changed) override {
        context_ = context;
        changed_ = std::move(changed);
        ++watches;
    }
    void set(std::optional<QColor> symbols) {
        if (context_ && changed_) changed_(symbols);
    }
    int watches = 0;

private:
    QPointer<QObject> context_;
    std::function<void(std::optional<QColor>)> changed_;
};
