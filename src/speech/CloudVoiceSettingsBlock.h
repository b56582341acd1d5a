#pragma once
#include "platform/Clock.h"

#include <QString>
#include <QWidget>
#include <optional>

class Defaults;
class ElevenLabsService;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class SecretStore;
class Workspace;

// The cloud vendor's part of the speech pane: the key, the last error, the voice
// list and its fetch, voice and model, the two voice parameters and the last
// exchange. It binds settings and shows what the cloud client publishes; the
// requests are the client's.
class CloudVoiceSettingsBlock : public QWidget {
    Q_OBJECT
public:
    static inline const QString kKeyPage = QStringLiteral("https://elevenlabs.io/app/settings/api-keys");
    // In English; the menu shows it in the interface language.
    static inline const QString kDefaultVoiceLabel = QStringLiteral("Default (Rachel)");
    static constexpr int kSuccessMs = 3000;

    struct Dependencies {
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        ElevenLabsService* cloud = nullptr;
        Clock* clock = nullptr;
        Workspace* workspace = nullptr;
    };
    explicit CloudVoiceSettingsBlock(Dependencies dependencies, QWidget* parent = nullptr);

    // "Stability: 75%": the value times 100, cut toward zero.
    static QString percentText(const QString& title, double value);

    QLineEdit* keyField() const { return keyField_; }
    QLabel* keyCheck() const { return keyCheck_; }
    QWidget* errorBox() const { return errorBox_; }
    QLabel* errorText() const { return errorText_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* fetchButton() const { return fetchButton_; }
    QWidget* fetchingRow() const { return fetching_; }
    QLabel* successLabel() const { return success_; }
    QComboBox* voiceMenu() const { return voiceMenu_; }
    QComboBox* modelMenu() const { return modelMenu_; }
    QSlider* stabilitySlider() const { return stability_; }
    QSlider* similaritySlider() const { return similarity_; }
    QLabel* stabilityLabel() const { return stabilityLabel_; }
    QLabel* similarityLabel() const { return similarityLabel_; }
    QGroupBox* voiceSettings() const { return voiceSettings_; }
    QGroupBox* responseBox() const { return responseBox_; }
    QLabel* responseText() const { return responseText_; }
    // Whether the last key edit has reached the keychain.
    bool keyWritesSettled() const { return !writing_; }

private:
    void refresh();
    void refreshVoices();
    void keyEdited(const QString& key);
    void writeKey();
    void fetch();
    bool feedbackOn() const;

    Dependencies deps_;
    QLineEdit* keyField_ = nullptr;
    QWidget* keyRow_ = nullptr;
    QLabel* keyCheck_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* fetchButton_ = nullptr;
    QWidget* fetching_ = nullptr;
    QLabel* success_ = nullptr;
    QComboBox* voiceMenu_ = nullptr;
    QComboBox* modelMenu_ = nullptr;
    QSlider* stability_ = nullptr;
    QSlider* similarity_ = nullptr;
    QLabel* stabilityLabel_ = nullptr;
    QLabel* similarityLabel_ = nullptr;
    QGroupBox* voiceSettings_ = nullptr;
    QGroupBox* responseBox_ = nullptr;
    QLabel* responseText_ = nullptr;
    bool filling_ = false;
    bool keyLoaded_ = false;
    // Keychain writes go one at a time, so the last edit is the one that stays.
    bool writing_ = false;
    std::optional<QString> unwrittenKey_;
};
