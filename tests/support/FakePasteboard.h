#pragma once
#include "platform/Pasteboard.h"

#include <QStringList>

// An in-memory clipboard. The test plays the other applications: it can own the
// clipboard itself, read what a paste would read, and refuse writes.
class FakePasteboard final : public Pasteboard {
public:
    QStringList types() override { return contents_.keys(); }
    std::optional<QByteArray> data(const QString& type) override;
    std::optional<QString> string() override;
    void clearContents() override;
    bool setString(const QString& text) override;
    void setContents(const Snapshot& contents) override;
    qint64 changeCount() override { return changeCount_; }
    int ownDataRequests() override { return requests_; }

    // Another application takes the clipboard with these contents.
    void ownByOtherApplication(const Snapshot& contents);
    // What a paste target receives; counts as a request when the data is ours.
    std::optional<QString> readAsTarget();
    const Snapshot& contents() const { return contents_; }
    bool isOwnedByProgram() const { return ownedByProgram_; }

    bool refuseStrings = false;
    QStringList log;  // "clear", "setString <text>", "setContents <types>"

private:
    Snapshot contents_;
    qint64 changeCount_ = 0;
    int requests_ = 0;
    bool ownedByProgram_ = false;
};
