#pragma once
#include <QWidget>

class QPushButton;

// Stands in for the tray icon when the desktop has no system tray: says so and
// offers what the icon's menu would be needed for most, the settings and quitting.
class NoTrayWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static inline const QString kTitle = QStringLiteral("Wispertail is running");
    static inline const QString kBody =
        QStringLiteral("No system tray was found on this desktop, so Wispertail's icon and menu cannot be shown. "
                       "Hold the trigger key to dictate. Open the settings or quit Wispertail here.");

    explicit NoTrayWindow(QWidget* parent = nullptr);

    QPushButton* settingsButton() const { return settings_; }
    QPushButton* quitButton() const { return quit_; }

    // Shows it, or brings it back to the front when it is open already.
    void present();

signals:
    void settingsRequested();
    void quitRequested();

private:
    QPushButton* settings_ = nullptr;
    QPushButton* quit_ = nullptr;
};
