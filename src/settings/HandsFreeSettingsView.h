#pragma once
#include "settings/SettingsPaneSelector.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

class Defaults;
class OnboardingVideoService;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class ToggleSwitch;
class Workspace;

// The information sheet of the Hands-Free pane: what the feature does, its modes, the
// tray and what happens while it is off, with the actions tutorial above them when the
// video catalogue holds one with a web address. It never loads the catalogue itself; a
// catalogue arriving while it is open brings the tutorial in. Its close button and
// "Got it" both close it. Main thread only.
class HandsFreeInfoModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 550;

    struct Dependencies {
        OnboardingVideoService* videos = nullptr;
        Workspace* workspace = nullptr;
        std::function<QString(const QString&)> localize;
    };
    explicit HandsFreeInfoModal(Dependencies dependencies, QWidget* parent = nullptr);

    // Inline **bold** of a section's description as rich text, the rest escaped.
    static QString boldMarkup(const QString& text);

    QWidget* tutorialBlock() const { return tutorial_; }
    QAbstractButton* tutorialButton() const { return tutorialButton_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* gotItButton() const { return gotIt_; }
    QStringList sectionTitles() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QString localized(const QString& text) const;
    void rebuildTutorial();

    Dependencies d_;
    QVBoxLayout* column_ = nullptr;
    QWidget* tutorial_ = nullptr;
    QAbstractButton* tutorialButton_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* gotIt_ = nullptr;
    QList<QLabel*> sectionTitles_;
};

// The Hands-Free pane: the master switch of hands-free recording, and while it is on one
// switch per mode with the key each mode has, by the Keyboard Shortcuts picker's name. It writes the four switches'
// settings and nothing else; the key settings are only read. Main thread only.
class HandsFreeSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTranscriptionKey = QStringLiteral("transcription_mode_key");
    static inline const QString kProcessingKey = QStringLiteral("processing_mode_key");
    static inline const QString kTranslationKey = QStringLiteral("translation_mode_key");

    struct Dependencies {
        HandsFreePaneArguments arguments;
        Defaults* defaults = nullptr;
        OnboardingVideoService* videos = nullptr;
        Workspace* workspace = nullptr;
        std::function<bool()> keymapHasFunctionKey;
        std::function<QString(const QString&)> localize;
    };
    // On the process-wide services; the keys read from `defaults`, else the application's settings.
    explicit HandsFreeSettingsView(HandsFreePaneArguments arguments, Defaults* defaults = nullptr);
    explicit HandsFreeSettingsView(Dependencies dependencies, QWidget* parent = nullptr);

    // The texts of the three modes' keys, Transcription, Processing, Translation: the key the
    // keyboard monitor binds for each, by the picker's name ("Right Control", "Right Alt",
    // "None (Disabled)"); what it binds for an absent or unknown setting when there is one.
    QStringList keyTexts() const;

    ToggleSwitch* masterSwitch() const { return master_; }
    QAbstractButton* infoButton() const { return info_; }
    QWidget* disabledNotice() const { return notice_; }
    QWidget* cards() const { return cards_; }
    // The switch of a mode by its title; nullptr while the cards are not shown.
    ToggleSwitch* modeSwitch(const QString& title) const;
    // The badge texts of the mode rows, then the chips' texts, in mode order.
    QStringList badgeTexts() const;
    QStringList chipTexts() const;
    bool showInfoModal() const { return showInfoModal_; }
    HandsFreeInfoModal* infoModal() const { return modal_; }

    void openInfoModal();

protected:
    void changeEvent(QEvent* event) override;

private:
    QString localized(const QString& text) const;
    void rebuildContent();

    Dependencies d_;
    ToggleSwitch* master_ = nullptr;
    QAbstractButton* info_ = nullptr;
    QVBoxLayout* contentHolder_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* cards_ = nullptr;
    bool showInfoModal_ = false;
    QPointer<HandsFreeInfoModal> modal_;
};
