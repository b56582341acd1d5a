// wt_textfield: a small text-field application for the integration tests.
//
// Shows one window titled "Wispertail test field" with a focused QLineEdit.
// Standard output, one line per event (flushed at once):
//   window:<X window id in decimal>   once, when the window is shown
//   text:<escaped text>               after every change of the field's text
//   done:<command>                    after each command was carried out
//   formats:<f1>,<f2>,...             answer of "clipboard-formats" (data formats only: the
//                                     selection protocol's TARGETS, TIMESTAMP, ... left out)
//   clipboard:<format>:<base64>       answer of "read-clipboard" ("clipboard:<format>:-" when absent)
// Standard input, one command per line; arguments are separated by single spaces
// and use the escapes of the output (\\ backslash, \n newline, \r return, \s space):
//   own-clipboard <text> [png-file]   takes the CLIPBOARD with text/plain and, when given,
//                                     image/png holding that file's bytes
//   select-all                        selects the field's whole text
//   set <text>                        replaces the field's text
//   clipboard-formats                 lists the CLIPBOARD's formats as this client sees them
//   read-clipboard <format>           fetches one format of the CLIPBOARD
//   quit                              ends the program
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {
QString escape(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

QString unescape(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (next == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (next == QLatin1Char('s')) out += QLatin1Char(' ');
        else out += next;
    }
    return out;
}

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Wispertail test field"));
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(400, 80);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) { say("text:" + escape(text)); });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QString verb = line.section(QLatin1Char(' '), 0, 0);
            const QString rest = line.section(QLatin1Char(' '), 1);
            const QStringList args = rest.isEmpty() ? QStringList{} : rest.split(QLatin1Char(' '));
            if (verb == QLatin1String("own-clipboard")) {
                auto* data = new QMimeData;
                data->setText(unescape(args.value(0)));
                if (args.size() > 1) {
                    QFile png(unescape(args.at(1)));
                    if (png.open(QIODevice::ReadOnly)) data->setData(QStringLiteral("image/png"), png.readAll());
                }
                QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
            } else if (verb == QLatin1String("select-all")) {
                field->selectAll();
            } else if (verb == QLatin1String("set")) {
                field->setText(unescape(rest));
            } else if (verb == QLatin1String("clipboard-formats")) {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                static const QStringList protocol{"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE"};
                QStringList formats;
                for (const QString& f : data ? data->formats() : QStringList{})
                    if (!protocol.contains(f)) formats << f;
                say("formats:" + formats.join(QLatin1Char(',')));
            } else if (verb == QLatin1String("read-clipboard")) {
                const QString format = unescape(args.value(0));
                const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                const bool has = data && data->hasFormat(format);
                say("clipboard:" + format + ":" +
                    (has ? QString::fromLatin1(data->data(format).toBase64()) : QStringLiteral("-")));
            } else if (verb == QLatin1String("quit")) {
                say("done:quit");
                app.quit();
                return;
            } else {
                say("unknown:" + escape(line));
                continue;
            }
            say("done:" + verb);
        }
    });

    window.show();
    window.activateWindow();
    field->setFocus();
    // Announced once the window can be seen, so a test can activate it at once.
    QTimer announce;
    QObject::connect(&announce, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        announce.stop();
        say("window:" + QString::number(window.winId()));
    });
    announce.start(20);
    return app.exec();
}
