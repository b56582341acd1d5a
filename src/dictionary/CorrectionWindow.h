#pragma once
#include "platform/Clock.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class DictionaryManager;
class QLineEdit;
class QWidget;
class ScreenGeometry;
class WindowActivation;

namespace correction_panel {
class Panel;
class PanelButton;
class RecaptureButton;
}  // namespace correction_panel

// The correction panel: a small floating window that shows the text to correct
// (the selection the user had when the correction shortcut fired) with a field
// for the correct text. Saving adds a dictionary rule and puts the correction in
// place of the selection, in the window the selection came from. One panel,
// created by the status item on first use and kept. Main thread only.
//
// The panel never writes the texts it handles to the log, only their lengths:
// they are another application's content.
class CorrectionWindow : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 180;
    // From the panel closing to the first step of the replacement.
    static constexpr int kReplaceDelayMs = 200;
    // From hiding the panel to the capture, so the recorded window is in front again.
    static constexpr int kRecaptureWaitMs = 200;
    // After asking the window manager for the recorded window, before looking whether it came.
    static constexpr int kActivationWaitMs = 100;
    static constexpr int kActivationPollMs = 50;
    // Past this the window did not come to the front and nothing is pasted.
    static constexpr int kActivationLimitMs = 1000;
    static constexpr int kPasteRestoreDelayMs = 500;

    struct ScreenArea {
        QRect available;
        QString name;
    };
    using Capture = std::function<void(QObject* context, std::function<void(std::optional<QString>)> done)>;
    struct Dependencies {
        Clock* clock = nullptr;
        Workspace* workspace = nullptr;
        WindowActivation* windows = nullptr;
        Accessibility* accessibility = nullptr;
        ScreenGeometry* screens = nullptr;          // the main screen when none is under the pointer
        DictionaryManager* dictionary = nullptr;    // none: the process-wide one
        // The selected text of the window in front; `done` on the main thread unless `context` is gone.
        Capture captureSelectedText;
        // Pastes into the window in front with the user's clipboard put back later; false when nothing went.
        std::function<bool(const QString& text)> paste;
        // A toast for the user.
        std::function<void(const QString& title, const QString& message)> notify;
        // The screen under the pointer; none when no screen holds it.
        std::function<std::optional<ScreenArea>()> screenUnderPointer;
        // Our own windows are never recorded as the target.
        qint64 ownProcessId = 0;
    };
    // The process-wide services; collaborators that are made on first use are asked for only when needed.
    static Dependencies sharedDependencies();

    explicit CorrectionWindow(QObject* parent = nullptr);
    explicit CorrectionWindow(Dependencies dependencies, QObject* parent = nullptr);
    ~CorrectionWindow() override;

    // Remembers the window in front as the one to put the correction into (at the
    // shortcut; the recapture does it again). A window of ours in front keeps the record.
    void recordTargetWindow();
    std::optional<RunningApplication> targetApplication() const { return target_; }

    // Fills the panel for `text` (possibly empty), centres it on the available area
    // of the screen under the pointer, raises and activates it. Called again while
    // open it replaces the content.
    void show(const QString& text);
    void close();
    bool isVisible() const;
    QWidget* window() const;
    QString wrongText() const;
    QString correctText() const;
    bool isCapturing() const { return capturing_; }
    bool isSaveEnabled() const;

    // Save & Replace: the rule, the panel closed, then the replacement on the clock.
    void saveAndReplace();
    // Hides the panel, brings the recorded window back, captures its selection again
    // and shows the panel with it.
    void captureSelection();

    // Texts of the toasts when nothing could be pasted.
    static QString notReplacedTitle();
    static QString windowGoneMessage();
    static QString windowNotInFrontMessage();
    static QString noWindowMessage();

signals:
    // Once per Save & Replace that reached the replacement step: whether the text went in.
    void replacementFinished(bool replaced);
    // After a recapture has shown the panel again.
    void captureFinished();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildContent();
    void present();
    void updateSaveButton();
    void setCapturing(bool capturing);
    void finishCapture(quint64 generation, const std::optional<QString>& text);
    void beginReplacement(quint64 generation, const QString& text, const std::optional<RunningApplication>& target);
    void awaitTarget(quint64 generation, const QString& text, const RunningApplication& target, std::int64_t startMs);
    void replaceIn(quint64 generation, const QString& text, const RunningApplication& target);
    void finishReplacement(quint64 generation, bool replacedDirectly, const QString& text,
                           const RunningApplication& target);
    void notReplaced(const QString& message);
    bool isInFront(const RunningApplication& target) const;
    DictionaryManager& dictionary() const;

    Dependencies d_;
    std::unique_ptr<correction_panel::Panel> panel_;
    QLineEdit* wrongField_ = nullptr;
    QLineEdit* correctField_ = nullptr;
    correction_panel::RecaptureButton* recaptureButton_ = nullptr;
    correction_panel::PanelButton* cancelButton_ = nullptr;
    correction_panel::PanelButton* saveButton_ = nullptr;

    std::optional<RunningApplication> target_;
    bool capturing_ = false;
    quint64 captureGeneration_ = 0;  // a showing or a close makes a running capture's answer stale
    Clock::TimerId captureTimer_ = Clock::kNoTimer;
    Clock::TimerId spinTimer_ = Clock::kNoTimer;
    std::int64_t spinStartMs_ = 0;
    quint64 replaceGeneration_ = 0;  // a newer Save & Replace supersedes a waiting one
    Clock::TimerId replaceTimer_ = Clock::kNoTimer;
};
