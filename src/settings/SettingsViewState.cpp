/*
 * Stores shared values so that setting an equal one is silent, while a new one is stored before
 * its signal goes out, so a slot that reads back sees it.
 */
#include "settings/SettingsViewState.h"

void SettingsViewState::setSelectedLanguage(const QString& value) {
    if (value == selectedLanguage_) return;
    selectedLanguage_ = value;
    emit selectedLanguageChanged(value);
}

void SettingsViewState::setApiToken(const Secret& value) {
    if (value == apiToken_) return;
    apiToken_ = value;
    emit apiTokenChanged();
}

void SettingsViewState::setVoiceThreshold(double value) {
    // Compared exactly, without a tolerance: 0.0025 to 0.0026 signals, 0.0025 again does not.
    if (value == voiceThreshold_) return;
    voiceThreshold_ = value;
    emit voiceThresholdChanged(value);
}

void SettingsViewState::setSelectedSearchProvider(const QString& value) {
    if (value == selectedSearchProvider_) return;
    selectedSearchProvider_ = value;
    emit selectedSearchProviderChanged(value);
}

// Reads happen at call time and writes go through the setter, so they signal too. The closures
// capture this: a binding must not be used after the state is gone.
SettingsBinding<QString> SettingsViewState::selectedLanguageBinding() {
    return {[this] { return selectedLanguage_; }, [this](const QString& v) { setSelectedLanguage(v); }};
}

SettingsBinding<Secret> SettingsViewState::apiTokenBinding() {
    return {[this] { return apiToken_; }, [this](const Secret& v) { setApiToken(v); }};
}

SettingsBinding<double> SettingsViewState::voiceThresholdBinding() {
    return {[this] { return voiceThreshold_; }, [this](const double& v) { setVoiceThreshold(v); }};
}

SettingsBinding<QString> SettingsViewState::selectedSearchProviderBinding() {
    return {[this] { return selectedSearchProvider_; }, [this](const QString& v) { setSelectedSearchProvider(v); }};
}
