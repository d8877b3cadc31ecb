#include "app/Application.h"

#include <QApplication>

int runOrveloApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    return app.exec();
}
