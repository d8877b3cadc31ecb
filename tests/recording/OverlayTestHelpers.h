#pragma once

// Helpers the overlay tests of recording/ and recording/x11/ share: desktop tools run
// while this process keeps handling its events, and pointer events counted.

#include "platform/InputEventSource.h"

#include <gtest/gtest.h>
#include <optional>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace overlaytest {

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

inline bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Runs `program` to its end while this process goes on serving its windows and its
// input events; its standard output, or nothing when it failed.
inline std::optional<QByteArray> runServingEvents(const QString &program,
                                                  const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished =
        QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 30000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

inline bool xdotool(const QStringList &arguments)
{
    return runServingEvents(s("xdotool"), arguments).has_value();
}

// Moves the pointer to `at` (root coordinates) and clicks `button` there.
inline bool clickAt(QPoint at, int button = 1)
{
    return xdotool({s("mousemove"), QString::number(at.x()), QString::number(at.y()), s("click"),
                    QString::number(button)});
}

// The whole screen as the X server has it, as another program reads it.
inline QImage grabRoot()
{
    const std::optional<QByteArray> png =
        runServingEvents(s("import"), {s("-window"), s("root"), s("png:-")});
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32) : QImage();
}

// Counts the button presses the input source delivers, whoever else hears them.
class PressCounter final : public InputEventSubscriber
{
public:
    explicit PressCounter(InputEventSource &source) : m_source(source) { source.subscribe(this); }
    ~PressCounter() override { m_source.unsubscribe(this); }
    void inputEvent(const InputEvent &event) override
    {
        if (event.kind == InputEvent::Kind::ButtonPress)
            ++presses;
    }
    // Waits until `count` presses have been heard.
    bool waitFor(int count) const
    {
        return QTest::qWaitFor([&] { return presses >= count; }, 5000);
    }

    int presses = 0;

private:
    InputEventSource &m_source;
};

} // namespace overlaytest
