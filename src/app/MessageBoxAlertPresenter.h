#pragma once
#include "account/AlertPresenter.h"

// Alerts as message boxes with the program's icon, window-modal over (and transient
// for) the request's window when it names one that is shown; else above every
// window of ours. Never blocks the caller.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest& alert, std::function<void(int button)> done) override;
    // Shows the alert and waits for its answer (a local event loop): for start-up,
    // before the program's own loop runs.
    static int presentAndWait(AlertPresenter& presenter, const AlertRequest& alert);
    // The program's presenter: makes it the shared one unless one is installed
    // already, and returns whichever is shared. Main calls it before anything can ask.
    static AlertPresenter& installShared();
};
