#pragma once
#include "platform/UrlSchemes.h"

#include <QSet>
#include <QStringList>

// Records registrations instead of touching the desktop's handler lists.
class FakeUrlSchemes final : public UrlSchemes {
public:
    Result registerHandler(const QString& scheme) override;
    bool isDefaultHandler(const QString& scheme) const override { return defaults_.contains(scheme); }

    // Set: the next registration fails with this text (once).
    QString failNextWith;
    QStringList log;  // "register wispertail"

private:
    QSet<QString> defaults_;
};
