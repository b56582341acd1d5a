#pragma once
#include <QObject>
#include <functional>

// Lets every test file of a folder register its Qt Test class, so one executable
// per folder runs them all.
namespace testing_support {
using TestFactory = std::function<QObject*()>;
int registerTest(const char* name, TestFactory factory);
int runAllTests(int argc, char** argv);
}  // namespace testing_support

#define WT_TEST(Class) \
    static const int wt_registered_##Class = \
        testing_support::registerTest(#Class, [] { return static_cast<QObject*>(new Class); });
