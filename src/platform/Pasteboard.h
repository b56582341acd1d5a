#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The clipboard (on X11 the CLIPBOARD selection). Main thread only: workers
// hand their calls to the main thread and wait.
class Pasteboard {
public:
    // One data value per format (MIME type), as offered by the owner.
    using Snapshot = QMap<QString, QByteArray>;
    static inline const QString kPlainText = QStringLiteral("text/plain");
    static inline const QString kHtml = QStringLiteral("text/html");

    virtual ~Pasteboard() = default;
    // The data formats offered now; protocol targets (TARGETS, TIMESTAMP, ...) are not data.
    virtual QStringList types() = 0;
    virtual std::optional<QByteArray> data(const QString& type) = 0;
    virtual std::optional<QString> string() = 0;
    virtual void clearContents() = 0;
    // Owns the clipboard with the text as plain text; false when it could not be written.
    virtual bool setString(const QString& text) = 0;
    // Owns the clipboard with exactly these formats (an empty snapshot clears it).
    virtual void setContents(const Snapshot& contents) = 0;
    // Rises with every change of owner, ours or another client's.
    virtual qint64 changeCount() = 0;
    // How many times another client has fetched the data this program put there
    // last (an X11 paste reads the text only when the target asks for it).
    virtual int ownDataRequests() = 0;
};
