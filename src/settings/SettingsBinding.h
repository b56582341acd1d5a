#pragma once
#include "platform/Defaults.h"

#include <QString>
#include <functional>

// A two-way link to a value a pane shows and edits: the settings content's own
// state, or one stored setting.
template <typename T>
struct SettingsBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// A stored Boolean; absent or of another type reads as `fallback`.
inline SettingsBinding<bool> boolSetting(Defaults& defaults, const QString& key, bool fallback) {
    return {[&defaults, key, fallback] { return defaults.boolOr(key, fallback); },
            [&defaults, key](const bool& value) { defaults.set(key, value); }};
}

// A stored number; absent or of another type reads as `fallback`.
inline SettingsBinding<double> doubleSetting(Defaults& defaults, const QString& key, double fallback) {
    return {[&defaults, key, fallback] { return defaults.doubleOr(key, fallback); },
            [&defaults, key](const double& value) { defaults.set(key, value); }};
}
