#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// The text the user last selected anywhere (on X11 the PRIMARY selection), with
// the process that holds it. Any thread; an owner that does not answer within
// about half a second counts as no selection.
class PrimarySelection {
public:
    struct Selection {
        QString text;
        std::optional<qint64> ownerProcessIdentifier;  // none when the owner's process cannot be told
    };
    virtual ~PrimarySelection() = default;
    virtual std::optional<Selection> read() = 0;
};
