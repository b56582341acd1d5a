#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

struct xcb_connection_t;

// Reads the CLIPBOARD selection of another client on an X connection of its own,
// with a deadline on every conversion, so an owner that is slow or hung costs
// only the time the caller allows (Qt's own reads wait 5 s per request).
// Handles incremental (INCR) transfers. Not for the program's own selection:
// the program answers on its main thread, which would be waiting here.
// One thread at a time.
class X11SelectionReader {
public:
    enum class Outcome { data, refused, noOwner, timedOut, noDisplay };
    struct Result {
        Outcome outcome = Outcome::noDisplay;
        QByteArray bytes;
        QString type;  // the property type the owner answered with
    };

    X11SelectionReader();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // Converts the selection to the target (an atom name such as "UTF8_STRING" or "image/png").
    Result convert(const QString& target, QDeadlineTimer deadline);
    // The targets the owner offers, by name; empty with an outcome other than data.
    QStringList targets(QDeadlineTimer deadline, Outcome* outcome = nullptr);
    // Whether any client owns the selection now (one round trip to the server).
    bool hasOwner();

private:
    bool ensureConnection();
    void disconnect();
    unsigned atom(const QByteArray& name);
    QString atomName(unsigned atom);
    bool readProperty(QByteArray* bytes, unsigned* type);

    xcb_connection_t* connection_ = nullptr;
    unsigned window_ = 0;
    unsigned clipboard_ = 0;
    unsigned property_ = 0;
    unsigned incr_ = 0;
    QHash<QByteArray, unsigned> atoms_;
    QHash<unsigned, QString> names_;
};
