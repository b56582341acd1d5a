#pragma once
#include <QString>
#include <QWidget>
#include <optional>

class Defaults;
class LanguageMapper;
class ToggleSwitch;
class QLabel;
class QPushButton;
class SpeechRecognizer;
class Workspace;

// The pane of on-device transcription: the switch stored under OfflineModeEnabled,
// whether the dictation language can be recognised here, and what on-device
// recognition cannot do. The pane only stores the switch; its readers read it.
class OfflineSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("OfflineModeEnabled");

    struct Dependencies {
        Defaults* defaults = nullptr;
        const LanguageMapper* languages = nullptr;
        const SpeechRecognizer* recognizer = nullptr;  // asked which locales it serves
        Workspace* workspace = nullptr;
        // The system's locale, as the recogniser's fallback sees it ("en-US").
        QString systemLocale;
    };
    // The process-wide settings, language mapper and recogniser.
    OfflineSettingsView();
    explicit OfflineSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    // The status of the indicator.
    enum class Status { disabled, active, warning };
    static Status statusFor(bool enabled, bool available);
    static QString statusText(Status status);

    // Reads the language keys again and decides whether the language works here.
    void checkOfflineModeSupport();
    // Whether a recogniser serves the accent (when given, even empty) or else the language.
    bool checkLanguageAvailabilityOnDevice(const QString& baseLanguage, const std::optional<QString>& accent) const;
    // No onboarding video of on-device transcription is offered yet.
    static bool hasOfflineTranscriptionVideo() { return false; }

    bool offlineModeEnabled() const { return enabled_; }
    bool offlineModeAvailable() const { return available_; }
    QString currentLanguageDisplayName() const { return languageName_; }
    ToggleSwitch* enableSwitch() const { return switch_; }
    QLabel* statusLabel() const { return statusText_; }
    QWidget* statusDot() const { return dot_; }
    QWidget* warningCard() const { return warningCard_; }
    QLabel* readyLine() const { return readyLine_; }
    QLabel* languageLabel() const { return languageText_; }
    QLabel* languageMark() const { return mark_; }

private:
    void refresh();
    bool recognizerServes(const QString& locale) const;

    Dependencies deps_;
    bool enabled_ = false;
    bool available_ = false;
    QString languageName_;
    ToggleSwitch* switch_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* languageText_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* readyLine_ = nullptr;
    QWidget* warningCard_ = nullptr;
};
