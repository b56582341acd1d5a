#pragma once
#include "platform/UrlSchemes.h"

// The desktop's scheme handlers: a desktop entry that accepts the URLs, and the
// default for x-scheme-handler/<scheme> in the user's mimeapps.list.
class XdgUrlSchemes final : public UrlSchemes {
public:
    static inline const QString kDesktopId = QStringLiteral("com.wispertail.app.desktop");

    // Empty arguments: $XDG_DATA_HOME (or ~/.local/share), $XDG_CONFIG_HOME
    // (or ~/.config) and the running program.
    explicit XdgUrlSchemes(QString dataHome = {}, QString configHome = {}, QString executable = {});

    Result registerHandler(const QString& scheme) override;
    bool isDefaultHandler(const QString& scheme) const override;

    QString entryPath() const;
    QString mimeAppsPath() const;
    static QString entryText(const QString& executable, const QString& scheme);
    // A mimeapps.list with the default for the scheme set to `desktopId` and every
    // other byte of `existing` kept.
    static QByteArray withDefault(const QByteArray& existing, const QString& scheme, const QString& desktopId);

private:
    QString dataHome_;
    QString configHome_;
    QString executable_;
};
