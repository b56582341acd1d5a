#include "support/TestRegistry.h"

#include "app/Resources.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <memory>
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
    int failedClasses = 0;
    int ran = 0;
    for (const Entry& entry : registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name)) continue;
        std::unique_ptr<QObject> test(entry.factory());
        ++ran;
        if (QTest::qExec(test.get(), args) != 0) ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    return failedClasses == 0 ? 0 : 1;
}
}  // namespace testing_support

int main(int argc, char** argv) { return testing_support::runAllTests(argc, argv); }
