#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

// One modal alert: the account services ask through this seam, the settings UI
// implements it, tests record the texts and pick the button.
struct AlertRequest {
    enum class Style { informational, warning, critical };
    QString title;
    QString text;
    Style style = Style::informational;
    QStringList buttons;  // first is the default button, unless it is the destructive one
    // Set: the alert is window-modal over this window; none: a window of its own.
    QPointer<QObject> window;
    int destructiveButton = -1;  // index into `buttons`; -1: none
    // Index answered by Escape or by closing the alert; it is the default button when
    // the first button is destructive. -1: none (closing answers 0).
    int cancelButton = -1;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert; `done` gets the index of the button pressed. Called on the main thread.
    virtual void present(const AlertRequest& alert, std::function<void(int button)> done) = 0;

    // The process-wide presenter; none until the UI installs one (alerts are then only logged).
    static AlertPresenter* shared();
    static void setShared(AlertPresenter* presenter);
};
