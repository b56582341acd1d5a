#pragma once
#include "platform/LoginItems.h"

// Launch at login through an XDG autostart entry in the user's autostart folder.
class XdgLoginItems final : public LoginItems {
public:
    static inline const QString kFileName = QStringLiteral("com.wispertail.autostart.desktop");

    // `autostartDir` empty: <XDG config>/autostart. `executable` empty: the running program.
    explicit XdgLoginItems(QString autostartDir = {}, QString executable = {});

    Result registerAtLogin() override;
    Result unregisterAtLogin() override;
    bool isRegistered() const override;

    QString entryPath() const;
    static QString entryText(const QString& executable);

private:
    QString autostartDir_;
    QString executable_;
};
