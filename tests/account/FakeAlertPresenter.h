#pragma once
#include "account/AlertPresenter.h"

#include <QList>
#include <deque>

// Records every alert and answers with the next scripted button (0 when none is
// scripted). With `holdAnswers` the answer waits for answerPending().
class FakeAlertPresenter final : public AlertPresenter {
public:
    void present(const AlertRequest& alert, std::function<void(int)> done) override {
        shown << alert;
        if (holdAnswers) {
            pending << std::move(done);
            return;
        }
        int button = 0;
        if (!answers.empty()) {
            button = answers.front();
            answers.pop_front();
        }
        if (done) done(button);
    }
    // Answers the oldest alert still open; false when none is.
    bool answerPending(int button) {
        if (pending.isEmpty()) return false;
        std::function<void(int)> done = pending.takeFirst();
        if (done) done(button);
        return true;
    }
    QList<AlertRequest> shown;
    std::deque<int> answers;
    bool holdAnswers = false;
    QList<std::function<void(int)>> pending;
};
