#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class Clock;
class Defaults;
class QSystemTrayIcon;
class QRect;
class QPoint;
class QWidget;

// Popovers anchored under the tray icon (the sign-in confirmation that shows the
// trigger key). Main thread only.
class MenuBarHighlightManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 280;
    static constexpr int kPopoverHeight = 160;
    // Between the tray icon (or the screen corner) and the popover.
    static constexpr int kGap = 4;

    // Without `defaults` the trigger key is read from Defaults::shared() when shown.
    explicit MenuBarHighlightManager(Clock& clock, QObject* parent = nullptr);
    MenuBarHighlightManager(Clock& clock, Defaults& defaults, QObject* parent = nullptr);
    ~MenuBarHighlightManager() override;
    static MenuBarHighlightManager& shared();

    // Weak: the tray icon the popovers anchor to.
    QPointer<QSystemTrayIcon> statusBarItem;

    // Shows the popover under the tray icon, replacing one already shown; closes
    // it after `autoDismissAfter` seconds when above 0. Without a tray icon logs
    // and shows nothing.
    void showPopover(const QString& message, double autoDismissAfter);
    void closePopover();
    QWidget* popover() const;

    // "Hold Function Key (fn) to dictate" for the transcription key now chosen.
    QString triggerKeyHint() const;
    // Where the popover's top-left goes for the tray icon's screen rectangle
    // (empty when the tray does not say) on a screen's available area.
    static QPoint popoverOrigin(const QRect& icon, const QRect& available);

private:
    QWidget* buildPopover(const QString& message);

    Clock& clock_;
    Defaults* defaults_ = nullptr;
    std::unique_ptr<QWidget> popover_;
    std::uint64_t dismissTimer_ = 0;
};
