#include "support/EventDrain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

namespace testing_support {
namespace {
// Counts every event the application delivers on the main thread.
class EventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        if (QThread::currentThread() == thread()) ++count;
        return false;
    }
};
}  // namespace

bool drainPostedEvents(int maxRounds) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return true;
    EventCounter counter;
    app->installEventFilter(&counter);
    bool idle = false;
    for (int round = 0; round < maxRounds && !idle; ++round) {
        bool markerSeen = false;
        counter.count = 0;
        // Posted after everything already queued, so it comes back last.
        QMetaObject::invokeMethod(app, [&markerSeen] { markerSeen = true; }, Qt::QueuedConnection);
        while (!markerSeen) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        idle = counter.count <= 1;  // the marker's own call
    }
    app->removeEventFilter(&counter);
    return idle;
}
}  // namespace testing_support
