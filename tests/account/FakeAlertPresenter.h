#pragma once
#include "account/AlertPresenter.h"

#include <QList>
#include <deque>

// Records every alert and answers with the next scripted button (0 when none is scripted).
class FakeAlertPresenter final : public AlertPresenter {
public:
    void present(const AlertRequest& alert, std::function<void(int)> done) override {
        shown << alert;
        int button = 0;
        if (!answers.empty()) {
            button = answers.front();
            answers.pop_front();
        }
        if (done) done(button);
    }
    QList<AlertRequest> shown;
    std::deque<int> answers;
};
