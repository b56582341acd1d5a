/*
 * Drives a text-field program running as a child process, with one command per line on its
 * standard input and one report per line on its standard output. readOutput() runs from the event
 * loop, logs each complete line, and keeps the latest text and window id. The waiting calls poll
 * that shared state through waitUntil(), so they work only in a thread whose events can be
 * processed. start() has to succeed before commands are sent.
 */
#include "support/TextFieldApp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace {
QString unescape(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A single left-to-right pass keeps an escaped backslash from joining the next letter:
        // `\\n` yields a backslash and an n, not a line break. A lone backslash at the end is
        // kept.
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next == QLatin1Char('r') ? QChar(QLatin1Char('\r')) : next;
    }
    return out;
}
}  // namespace

TextFieldApp::TextFieldApp(QString program, QObject* parent)
    : QObject(parent), program_(program.isEmpty() ? defaultProgram() : std::move(program)) {
    // Only standard output is parsed; the child's error messages go straight to the test's own
    // error stream.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &TextFieldApp::readOutput);
}

TextFieldApp::~TextFieldApp() {
    if (process_.state() == QProcess::NotRunning) return;
    send(QStringLiteral("quit"));
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString TextFieldApp::defaultProgram() {
#ifdef WT_TEXTFIELD_PATH
    return QStringLiteral(WT_TEXTFIELD_PATH);
#else
    return QStringLiteral("wt_textfield");
#endif
}

bool TextFieldApp::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with a timeout of
        // 0.
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

bool TextFieldApp::start(int timeoutMs) {
    process_.start(program_, {});
    if (!process_.waitForStarted(timeoutMs)) return false;
    // The wait also ends when the process dies, so window_ is tested again to tell the two
    // outcomes apart.
    if (!waitUntil([this] { return window_ != 0 || process_.state() != QProcess::Running; }, timeoutMs) || !window_)
        return false;
    return activate();
}

bool TextFieldApp::activate() {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::number(window_)});
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void TextFieldApp::readOutput() {
    partial_ += process_.readAllStandardOutput();
    // A read may end mid-line: "text:a" stays in partial_ until "b\n" arrives, then gives "ab".
    // Splitting bytes before decoding also keeps a split UTF-8 character whole.
    for (qsizetype end; (end = partial_.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(partial_.left(end));
        partial_.remove(0, end + 1);
        lines_ << line;
        if (line.startsWith(QLatin1String("text:"))) text_ = unescape(line.mid(5));
        else if (line.startsWith(QLatin1String("window:"))) window_ = line.mid(7).toUInt();
    }
}

bool TextFieldApp::waitForText(const QString& expected, int timeoutMs) {
    return waitUntil([&] { return text_ == expected; }, timeoutMs);
}

void TextFieldApp::send(const QString& command) {
    process_.write(command.toUtf8() + '\n');
    process_.waitForBytesWritten(1000);
}

std::optional<QString> TextFieldApp::awaitLine(qsizetype from, const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (qsizetype i = from; i < lines_.size(); ++i) {
                if (lines_.at(i).startsWith(prefix)) {
                    found = lines_.at(i).mid(prefix.size());
                    return true;
                }
            }
            // An exited child ends the wait early with no result; lines already received are
            // searched first.
            return process_.state() != QProcess::Running;
        },
        timeoutMs);
    return found;
}

bool TextFieldApp::command(const QString& command, int timeoutMs) {
    // Taken before sending, so an older identical answer can't match and one read during send()
    // isn't missed.
    const qsizetype from = lines_.size();
    send(command);
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    return awaitLine(from, QStringLiteral("done:") + verb, timeoutMs).has_value();
}

QStringList TextFieldApp::clipboardFormats(int timeoutMs) {
    const qsizetype from = lines_.size();
    send(QStringLiteral("clipboard-formats"));
    const std::optional<QString> answer = awaitLine(from, QStringLiteral("formats:"), timeoutMs);
    // Splitting an empty answer would give a list with one empty name.
    if (!answer || answer->isEmpty()) return {};
    return answer->split(QLatin1Char(','));
}

std::optional<QByteArray> TextFieldApp::readClipboard(const QString& format, int timeoutMs) {
    const qsizetype from = lines_.size();
    send(QStringLiteral("read-clipboard ") + escape(format));
    const std::optional<QString> answer =
        awaitLine(from, QStringLiteral("clipboard:") + format + QLatin1Char(':'), timeoutMs);
    // "-" and a timeout both give nullopt, whereas an empty answer gives an empty byte array.
    if (!answer || *answer == QLatin1String("-")) return std::nullopt;
    return QByteArray::fromBase64(answer->toLatin1());
}

QString TextFieldApp::escape(const QString& argument) {
    QString out;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char(' ')) out += QLatin1String("\\s");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}
