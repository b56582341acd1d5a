#pragma once
#include "account/AlertPresenter.h"

// Alerts as message boxes with the program's icon, window-modal over the request's
// window when it names one; never blocks the caller.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    void present(const AlertRequest& alert, std::function<void(int button)> done) override;
    // Shows the alert and waits for its answer (a local event loop): for start-up,
    // before the program's own loop runs.
    static int presentAndWait(AlertPresenter& presenter, const AlertRequest& alert);
};
