// Serves the stand-in service on 127.0.0.1 until interrupted.
//   wispertail-local-service [--port N] [--health-port N] [--token T] [--record FILE] [--actions R]
// --token: the only API token the service accepts (default: any non-empty token).
// --record: appends one JSON line per request received (method, path, query,
//   header names, and for multipart bodies each part's name, file name, type and
//   size, with the text of small non-file parts), so a script can check uploads.
// --actions: the GET /api/actions reply: catalogue (default), 500-html or 500-json.
// --transcription: the message of every POST /api/transcribe reply (an action command, say).
#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <csignal>

namespace {
// Turns one recorded request into the JSON object that becomes its line in the record file. Header
// values stay out: only the names go in, once each and in the sorted order of the map's lower-case
// keys.
QJsonObject describe(const localservice::RecordedRequest& request) {
    QJsonObject line{{"method", request.method}, {"path", request.path}, {"query", request.query}};
    QJsonArray headers;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers.append(QString::fromLatin1(it.key()));
    line.insert("headers", headers);
    // Tells only that a bearer token was sent, not that the service accepted it; the token itself
    // is not written. The prefix match is case-sensitive.
    line.insert("authorized", request.header("authorization").startsWith("Bearer "));
    bool ok = false;
    const QList<localservice::MultipartPart> parts = request.multipartParts(&ok);
    // The "parts" key exists only when the body parsed and holds at least one part, so a reader
    // must treat it as optional.
    if (ok && !parts.isEmpty()) {
        QJsonArray described;
        for (const localservice::MultipartPart& part : parts) {
            QJsonObject p{{"name", QString::fromUtf8(part.name)},
                          {"filename", QString::fromUtf8(part.filename)},
                          {"contentType", QString::fromUtf8(part.contentType)},
                          {"size", part.data.size()}};
            // Only parts without a file name show their text, and only up to 512 bytes: a part of
            // 513 bytes is listed with its size alone.
            if (part.filename.isEmpty() && part.data.size() <= 512) p.insert("value", QString::fromUtf8(part.data));
            // Takes bytes 4 to 7, which read "ftyp" in a typical MP4 file. The size check ensures
            // all four exist; an 8-byte part yields its last four.
            if (part.data.size() >= 8) p.insert("magic", QString::fromLatin1(part.data.mid(4, 4)));
            described.append(p);
        }
        line.insert("parts", described);
    }
    return line;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Port of the API (0: any free port).", "port", "0");
    QCommandLineOption healthOption("health-port", "Port of the health host (0: any free port).", "port", "0");
    QCommandLineOption tokenOption("token", "The only API token accepted.", "token");
    QCommandLineOption recordOption("record", "Append a JSON line per request to this file.", "file");
    parser.addOption(portOption);
    parser.addOption(healthOption);
    parser.addOption(tokenOption);
    parser.addOption(recordOption);
    QCommandLineOption actionsOption("actions", "GET /api/actions: catalogue, 500-html or 500-json.", "reply",
                                     "catalogue");
    parser.addOption(actionsOption);
    QCommandLineOption transcriptionOption("transcription", "The message of every transcription reply.", "text");
    parser.addOption(transcriptionOption);
    // Ends the process itself on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    localservice::LocalService service;
    // The scripted answers are set before start(), so even the first request meets them. Without
    // --token the accepted list stays empty, which lets any non-empty token through.
    if (parser.isSet(tokenOption)) service.setAcceptedTokens({parser.value(tokenOption)});
    if (parser.isSet(transcriptionOption)) service.setTranscriptionMessage(parser.value(transcriptionOption));
    const QString actionsReply = parser.value(actionsOption);
    if (actionsReply == "500-html") service.setActionsReply(localservice::LocalService::ActionsReply::serverErrorHtml);
    else if (actionsReply == "500-json")
        service.setActionsReply(localservice::LocalService::ActionsReply::serverErrorEmptyObject);
    else if (actionsReply != "catalogue") {
        std::fprintf(stderr, "--actions: catalogue, 500-html or 500-json\n");
        return 1;
    }
    // Text that is not a number converts to 0 and so picks a free port, like the default.
    if (!service.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "cannot listen on the API port\n");
        return 1;
    }
    if (service.startHealthHost(static_cast<quint16>(parser.value(healthOption).toUInt())) == 0) {
        std::fprintf(stderr, "cannot listen on the health port\n");
        return 1;
    }

    QFile record;
    // Index of the first request not yet in the file; it must outlive the timer, whose callback
    // refers to it.
    qsizetype written = 0;
    QTimer recorder;
    // Writes only what arrived since the last call: with 5 requests recorded and `written` at 3,
    // it appends those at index 3 and 4 and leaves `written` at 5. Compact JSON has no line
    // breaks, which keeps one request to one line. The flush lets another process read the lines
    // while the service still runs.
    auto flushRecord = [&] {
        const QList<localservice::RecordedRequest> requests = service.requests();
        for (; written < requests.size(); ++written) {
            record.write(QJsonDocument(describe(requests[written])).toJson(QJsonDocument::Compact) + '\n');
        }
        record.flush();
    };
    if (parser.isSet(recordOption)) {
        record.setFileName(parser.value(recordOption));
        // Append mode keeps the lines of earlier runs.
        if (!record.open(QIODevice::WriteOnly | QIODevice::Append)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(record.fileName()));
            return 1;
        }
        QObject::connect(&recorder, &QTimer::timeout, flushRecord);
        recorder.start(100);
    }

    // Printed once both listeners are up, since with port 0 the real numbers are known only then.
    // The explicit flush matters when stdout is a pipe, where a waiting script would otherwise see
    // nothing yet.
    std::printf("api %s\nhealth %s\n", qPrintable(service.baseUrl()), qPrintable(service.healthBaseUrl()));
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    const int code = app.exec();
    // Catches requests that came in after the last 100 ms tick. The file is open only when
    // --record was given.
    if (record.isOpen()) flushRecord();
    return code;
}
