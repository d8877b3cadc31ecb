// The least a Qt 6.4 tray application does: an application object, a tray icon with a
// one-item menu, the event loop. What the application's start is measured against
// (bench_app_start); it prints "Launched" just before its event loop, as the
// application logs it.

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(QColor(0, 120, 140));
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    std::fprintf(stderr, "Launched\n");
    std::fflush(stderr);
    return app.exec();
}
