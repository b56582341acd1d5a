#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

// Weak registry of the open onboarding and settings windows; never keeps one alive.
class WindowStateManager : public QObject {
    Q_OBJECT
public:
    static WindowStateManager& shared();

    QWidget* onboardingWindow() const { return onboardingWindow_.data(); }
    QWidget* settingsWindow() const { return settingsWindow_.data(); }

    void registerOnboardingWindow(QWidget* window);
    void unregisterOnboardingWindow();
    void registerSettingsWindow(QWidget* window);
    void unregisterSettingsWindow();

private:
    QPointer<QWidget> onboardingWindow_;
    QPointer<QWidget> settingsWindow_;
};
