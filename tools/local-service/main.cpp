// Serves the stand-in service on 127.0.0.1 until interrupted.
//   wispertail-local-service [--port N] [--health-port N]
#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <csignal>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Port of the API (0: any free port).", "port", "0");
    QCommandLineOption healthOption("health-port", "Port of the health host (0: any free port).", "port", "0");
    parser.addOption(portOption);
    parser.addOption(healthOption);
    parser.process(app);

    localservice::LocalService service;
    if (!service.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "cannot listen on the API port\n");
        return 1;
    }
    if (service.startHealthHost(static_cast<quint16>(parser.value(healthOption).toUInt())) == 0) {
        std::fprintf(stderr, "cannot listen on the health port\n");
        return 1;
    }
    std::printf("api %s\nhealth %s\n", qPrintable(service.baseUrl()), qPrintable(service.healthBaseUrl()));
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
