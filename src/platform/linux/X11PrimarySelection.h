#pragma once
#include "platform/PrimarySelection.h"

#include <QByteArray>
#include <chrono>
#include <mutex>

struct xcb_connection_t;

// The PRIMARY selection of X11, asked for as UTF8_STRING (else STRING) over an
// X connection of its own with a hidden window as the requestor. A reply comes
// within kDeadlineMs or the selection counts as none; a large one sent in
// pieces (INCR) is read up to kMaxBytes, and one larger than that counts as
// none too. The owner's process comes from the X-Resource extension (the
// client's local pid), else from the owner window's _NET_WM_PID.
// Thread-safe: one read at a time. The connection is opened on first use and
// again after the server went away; without a display every answer is none.
class X11PrimarySelection final : public PrimarySelection {
public:
    static constexpr int kDeadlineMs = 500;
    static constexpr int kMaxBytes = 4 * 1024 * 1024;

    X11PrimarySelection();
    ~X11PrimarySelection() override;
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    std::optional<Selection> read() override;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // All with mutex_ held.
    bool ensureConnection();
    void disconnect();
    std::optional<quint32> serverTime(Deadline deadline);
    std::optional<QString> convert(quint32 target, quint32 time, Deadline deadline);
    std::optional<QByteArray> readIncrementally(Deadline deadline);
    std::optional<qint64> ownerProcess(quint32 owner);
    // The next event, waiting until the deadline at most.
    void* waitForEvent(Deadline deadline);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    quint32 window_ = 0;
    quint32 utf8Atom_ = 0;
    quint32 incrAtom_ = 0;
    quint32 propertyAtom_ = 0;
    quint32 pidAtom_ = 0;
    bool hasResourceExtension_ = false;
};
