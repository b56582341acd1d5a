#pragma once
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <optional>

// The wt_textfield program as a test sees it: started as a child process, its
// window activated, its field's text followed from its output. Every wait runs
// the event loop, so the test process keeps serving its own clipboard meanwhile.
class TextFieldApp : public QObject {
    Q_OBJECT
public:
    // Empty: the wt_textfield built with the tests.
    explicit TextFieldApp(QString program = {}, QObject* parent = nullptr);
    ~TextFieldApp() override;

    // Starts it and waits until its window is shown and active.
    bool start(int timeoutMs = 15000);
    // Gives its window the focus again (through the window manager).
    bool activate();
    quint32 window() const { return window_; }
    qint64 processId() const { return process_.processId(); }

    // The field's text as last reported.
    QString text() const { return text_; }
    bool waitForText(const QString& expected, int timeoutMs = 5000);

    // Sends one command line as it stands.
    void send(const QString& command);
    // Sends it and waits for its "done:" line.
    bool command(const QString& command, int timeoutMs = 5000);
    // The CLIPBOARD as this other client reads it.
    QStringList clipboardFormats(int timeoutMs = 5000);
    std::optional<QByteArray> readClipboard(const QString& format, int timeoutMs = 5000);

    // An argument in the program's escapes (spaces, backslashes, line breaks).
    static QString escape(const QString& argument);
    static QString defaultProgram();
    // Runs the event loop until `done` holds or the time is up.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);

private:
    void readOutput();
    std::optional<QString> awaitLine(qsizetype from, const QString& prefix, int timeoutMs);

    QString program_;
    QProcess process_;
    QByteArray partial_;
    QStringList lines_;
    QString text_;
    quint32 window_ = 0;
};
