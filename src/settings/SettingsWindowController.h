#pragma once
#include "settings/SettingsView.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AudioRecorder;
class QWidget;

// The one settings window: an ordinary top-level window "Wispertail Settings"
// (800 × 600, from 800 × 600 up to 1200 × 800) holding the settings content.
// Opened by section name; a window shown again after a close comes back centred
// at 800 × 600, an open one keeps its frame; a sheet over it keeps the keyboard.
// While it or its sheet is the active window, Ctrl+Q quits the program and Ctrl+W
// closes the window. Every close (title bar,
// Ctrl+W, the window manager, close()) releases what the panes borrowed: the
// recorder's "Settings" monitoring and level callback, the speech detector
// (StopSpeechDetector) and history playback. Main thread only.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kMaximumWidth = 1200;
    static constexpr int kMaximumHeight = 800;
    static constexpr std::int64_t kRefocusDelayMs = 100;
    static inline const QString kStopSpeechDetector = QStringLiteral("StopSpeechDetector");

    struct Dependencies {
        SettingsView::Dependencies view;
        // The running recorder, asked when the window closes; none: nothing to release.
        std::function<AudioRecorder*()> recorder;
        // Ends the program (Ctrl+Q).
        std::function<void()> quit;
    };
    static Dependencies sharedDependencies();

    explicit SettingsWindowController(Dependencies dependencies = sharedDependencies(), QObject* parent = nullptr);
    ~SettingsWindowController() override;
    static SettingsWindowController& shared();

    // The section an opener's name selects: the usage figures ("Stats") are on
    // the Account pane, the permission rows ("Permissions") on Miscellaneous.
    static QString sectionForName(const QString& name);

    // Brings the window up: a hidden one centred at 800 × 600 on the screen under
    // the pointer (else the primary screen), an open one raised as it is.
    void show();
    // Selects the section (see sectionForName), then show().
    void showWithTab(const QString& name);
    void close();

    QString selectedTab() const;
    bool isVisible() const;
    QWidget* window() const;
    SettingsView* settingsView() const { return settingsView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();
    QWidget* shownSheet() const;
    void focusWindowOrSheet();

    Dependencies d_;
    std::unique_ptr<QWidget> window_;
    SettingsView* settingsView_ = nullptr;
    bool shown_ = false;
};
