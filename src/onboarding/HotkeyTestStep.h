#pragma once
#include <QStringList>
#include <QWidget>
#include <functional>

class Defaults;
class KeyNames;
class OnboardingStateManager;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// The live key test: hold the configured transcription key and speak; the key's
// state comes from the wizard's state object, the text of a finished dictation
// from the recorder's result hook. Nothing here starts a recording or holds the
// user back: Skip and Next both go on at any time.
class HotkeyTestStep : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSample = QStringLiteral("The quick brown fox jumps over the lazy dog");
    // The sentence to say in the dictation language ("de", "pt-BR"); English where none is known.
    static QString sampleSentence(const QString& languageCode);
    // The languages that have a sentence of their own.
    static QStringList sampleLanguages();
    struct Dependencies {
        Defaults* defaults = nullptr;  // none: the process-wide ones
        // How this keyboard names keys now; none: the platform's keyboard watch.
        std::function<KeyNames()> keyNames;
        // The dictation language's code ("de"); none: as the settings choose it.
        std::function<QString()> dictationLanguage;
    };
    HotkeyTestStep(OnboardingStateManager& state, Dependencies dependencies, QWidget* parent = nullptr);

    void setTranscribedText(const QString& text);
    const QString& transcribedText() const { return transcribedText_; }
    bool isTextAreaClicked() const { return isTextAreaClicked_; }
    void clickTextArea();
    // The badge's key name as shown now ("Right Control", "None (Disabled)").
    QString keyName() const;
    QString keyStatus() const;
    QString micStatus() const;
    QString processStatus() const;
    // Next is filled with the accent once there is a result.
    bool isNextHighlighted() const { return !transcribedText_.isEmpty(); }
    // Looks the key up again (it may have changed elsewhere).
    void refresh();
    // The sentence asked for now.
    QString sample() const;

signals:
    void nextRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* badge(QWidget* parent, const char* name);
    void fillBadge(QWidget* badge);
    QWidget* card(const QString& symbol, const QString& title, bool withBadge, QLabel** status, QWidget** frame);

    OnboardingStateManager& state_;
    Dependencies d_;
    QString transcribedText_;
    bool isTextAreaClicked_ = false;
    QWidget* instructionBadge_ = nullptr;
    QWidget* cardBadge_ = nullptr;
    QLabel* keyStatus_ = nullptr;
    QLabel* micStatus_ = nullptr;
    QLabel* micSymbol_ = nullptr;
    QLabel* processStatus_ = nullptr;
    QWidget* keyCard_ = nullptr;
    QWidget* micCard_ = nullptr;
    QWidget* processCard_ = nullptr;
    QStackedWidget* result_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QPlainTextEdit* resultText_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* sample_ = nullptr;
    QLabel* trySample_ = nullptr;
};
