#pragma once
#include "platform/Notifier.h"

#include <QList>
#include <QStringList>

// A notification server the test scripts: records what was posted and answers
// at once (or not at all when `serverRuns` is false).
class FakeNotifier final : public Notifier {
public:
    struct Posted {
        QString summary;
        QString body;
    };
    void post(const QString& summary, const QString& body,
              std::function<void(std::optional<quint32>)> done = {}) override;
    void hasPermission(std::function<void(bool)> done) override;

    bool serverRuns = true;
    QList<Posted> posted;
    int permissionQuestions = 0;
};
