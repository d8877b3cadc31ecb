#include "support/ChildProcess.h"
#include "drawings/viewer/DrawingEditorScheme.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// Every test executable starts here. "--orvelo-child NAME ARGS..." runs a helper
// registered with ORVELO_TEST_CHILD instead of the tests, so cross-process tests can
// start a second process of the very same executable.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // As the application does, so that tests can show the markup editor.
    DrawingEditorScheme::registerBeforeApplication();
    QApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--orvelo-child")
        return runRegisteredChild(QString::fromLocal8Bit(argv[2]),
                                  QCoreApplication::arguments().mid(3));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
