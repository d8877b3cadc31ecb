#include "drawings/viewer/DrawingEditorScheme.h"
#include "drawings/viewer/SheetViewerService.h"

#include <cstdio>

#include <QApplication>
#include <QStringList>

// The sheet viewer process: the application starts it with the first sheet window and
// shows every sheet's page through it.
int main(int argc, char **argv)
{
    // The token proves us to the application; nothing this process starts inherits it.
    const QString token = qEnvironmentVariable("ORVELO_SHEET_VIEWER_TOKEN");
    qunsetenv("ORVELO_SHEET_VIEWER_TOKEN");

    DrawingEditorScheme::registerBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelo Desktop Sheet Viewer"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--socket"));
    if (at < 0 || at + 1 >= arguments.size() || token.isEmpty()) {
        std::fprintf(stderr, "OrveloSheetViewer is started by Orvelo Desktop.\n");
        return 2;
    }
    SheetViewerService service;
    QObject::connect(&service, &SheetViewerService::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!service.start(arguments.at(at + 1), token))
        return 1;
    return app.exec();
}
