#include "support/ServedTools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QTest>

std::optional<QByteArray> runServingEvents(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished =
        QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 30000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return process.readAllStandardOutput();
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                  << process.readAllStandardError().toStdString();
    return std::nullopt;
}

bool xdotool(const QStringList &arguments)
{
    return runServingEvents(QStringLiteral("xdotool"), arguments).has_value();
}

void movePointer(QPoint global)
{
    if (QCursor::pos() == global)
        return;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
             QString::number(global.y())});
}

QImage grabRoot()
{
    const std::optional<QByteArray> png =
        runServingEvents(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                    QStringLiteral("png:-")});
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

bool qtSeesScreens(const QList<QRect> &frames)
{
    return QTest::qWaitFor(
        [&] {
            QList<QRect> seen;
            for (QScreen *screen : QGuiApplication::screens())
                seen.append(screen->geometry());
            std::sort(seen.begin(), seen.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
            return seen == frames;
        },
        5000);
}
