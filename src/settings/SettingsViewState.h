#pragma once
#include "platform/Secret.h"
#include "settings/SettingsBinding.h"

#include <QObject>
#include <QString>

// The values several panes share with the settings content. The first three are
// placeholders until the content loads them from the settings each time it is
// shown; the search provider is never read from storage. Main thread only.
class SettingsViewState : public QObject {
    Q_OBJECT
public:
    static inline const QString kInitialLanguage = QStringLiteral("english");
    static constexpr double kInitialVoiceThreshold = 0.0025;
    static inline const QString kInitialSearchProvider = QStringLiteral("ChatGPT");

    using QObject::QObject;

    const QString& selectedLanguage() const { return selectedLanguage_; }
    // Held for the Account pane only: never logged, never shown anywhere else.
    const Secret& apiToken() const { return apiToken_; }
    double voiceThreshold() const { return voiceThreshold_; }
    const QString& selectedSearchProvider() const { return selectedSearchProvider_; }

    void setSelectedLanguage(const QString& value);
    void setApiToken(const Secret& value);
    void setVoiceThreshold(double value);
    void setSelectedSearchProvider(const QString& value);

    SettingsBinding<QString> selectedLanguageBinding();
    SettingsBinding<Secret> apiTokenBinding();
    SettingsBinding<double> voiceThresholdBinding();
    SettingsBinding<QString> selectedSearchProviderBinding();

signals:
    void selectedLanguageChanged(const QString& value);
    void apiTokenChanged();
    void voiceThresholdChanged(double value);
    void selectedSearchProviderChanged(const QString& value);

private:
    QString selectedLanguage_ = kInitialLanguage;
    Secret apiToken_;
    double voiceThreshold_ = kInitialVoiceThreshold;
    QString selectedSearchProvider_ = kInitialSearchProvider;
};
