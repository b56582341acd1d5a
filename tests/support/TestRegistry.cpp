#include "support/TestRegistry.h"

#include "app/Resources.h"
#include "app/SymbolIcons.h"

#include <QApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {
struct Entry {
    const char* name;
    TestFactory factory;
};
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

// A test function that runs longer than this is taken as hung: Qt Test's watchdog
// ends the process with a line naming it, well before ctest's time-out kills it
// without a word. QTEST_FUNCTION_TIMEOUT (milliseconds) overrides it.
constexpr const char* kFunctionTimeoutMs = "90000";

const char* volatile runningClass = "";

void writeAll(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// One line naming the test, then the signal's default action: the process ends at
// once. Qt Test's own handler is left out (-nocrashhandler) because on a watchdog
// abort it can print "Received signal" in an endless loop.
extern "C" void onFatalSignal(int sig) {
    const char* function = QTest::currentTestFunction();
    writeAll("\nFATAL: signal ");
    writeAll(sig == SIGABRT ? "SIGABRT" : sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS"
             : sig == SIGFPE ? "SIGFPE" : sig == SIGILL ? "SIGILL" : "?");
    writeAll(" in ");
    writeAll(runningClass);
    writeAll("::");
    writeAll(function ? function : "(between test functions)");
    writeAll("(); the test process ends here\n");
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void installFatalSignalLine() {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &action, nullptr);
}
}  // namespace

int registerTest(const char* name, TestFactory factory) {
    registry().push_back({name, std::move(factory)});
    return static_cast<int>(registry().size());
}

int runAllTests(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initWispertailResources();
    QStringList args = app.arguments();
    // "-only Name" runs one class; the rest goes to Qt Test unchanged.
    QString only;
    if (int i = args.indexOf("-only"); i >= 0 && i + 1 < args.size()) {
        only = args.at(i + 1);
        args.remove(i, 2);
    }
    if (!args.contains(QLatin1String("-nocrashhandler"))) args.insert(1, QStringLiteral("-nocrashhandler"));
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", kFunctionTimeoutMs);
    installFatalSignalLine();
    int failedClasses = 0;
    int ran = 0;
    for (const Entry& entry : registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name)) continue;
        std::unique_ptr<QObject> test(entry.factory());
        ++ran;
        runningClass = entry.name;
        if (QTest::qExec(test.get(), args) != 0) ++failedClasses;
        runningClass = "";
    }
    // Whatever a test drew, no view may show the generic stand-in for a symbol it names.
    if (const QStringList standIns = SymbolIcons::standInNames(); !standIns.isEmpty()) {
        std::printf("FAIL!  : symbols drawn as the generic stand-in: %s\n", qPrintable(standIns.join(", ")));
        ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    return failedClasses == 0 ? 0 : 1;
}
}  // namespace testing_support

int main(int argc, char** argv) { return testing_support::runAllTests(argc, argv); }
