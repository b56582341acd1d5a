#pragma once
#include "platform/UrlSchemes.h"

#include <QSet>
#include <QStringList>
#include <mutex>

// Records registrations instead of touching the desktop's handler lists. The
// program registers from a worker thread, so what it records is guarded.
class FakeUrlSchemes final : public UrlSchemes {
public:
    Result registerHandler(const QString& scheme) override;
    bool isDefaultHandler(const QString& scheme) const override;

    // The next registration fails with this text (once).
    void failNextWith(const QString& error);
    QStringList log() const;  // "register wispertail"

private:
    mutable std::mutex mutex_;
    QString failNext_;
    QStringList log_;
    QSet<QString> defaults_;
};
