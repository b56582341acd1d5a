#pragma once
#include "support/EventDrain.h"
#include "transcription/HttpSession.h"

#include <QTest>

// Waits until nothing the session sent is under way and every completion has been
// delivered, including requests those completions sent in turn. The stand-in records
// a request before it answers, so what it holds then is everything the code sent:
// counting its requests decides "sent" and "not sent" without a fixed wait.
inline bool sessionSettled(HttpSession& session, int timeoutMs = 10000) {
    for (int round = 0; round < 100; ++round) {
        if (!QTest::qWaitFor([&] { return session.pendingRequests() == 0; }, timeoutMs)) return false;
        if (!testing_support::drainPostedEvents()) return false;
        if (session.pendingRequests() == 0) return true;
    }
    return false;
}
