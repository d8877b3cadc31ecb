#include "support/ChildProcess.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// What a suite must do before the application object exists; only suites that show web
// pages define it.
__attribute__((weak)) void orveloBeforeTestApplication();

// Every test executable starts here. "--orvelo-child NAME ARGS..." runs a helper
// registered with ORVELO_TEST_CHILD instead of the tests, so cross-process tests can
// start a second process of the very same executable.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    if (orveloBeforeTestApplication)
        orveloBeforeTestApplication();
    QApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--orvelo-child")
        return runRegisteredChild(QString::fromLocal8Bit(argv[2]),
                                  QCoreApplication::arguments().mid(3));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
