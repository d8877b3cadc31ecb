#pragma once

// Helpers the overlay tests of recording/ and recording/x11/ share: clicks through the
// desktop's tools and pointer events counted.

#include "platform/InputEventSource.h"
#include "support/ServedTools.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <optional>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace overlaytest {

inline bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

// Moves the pointer to `at` (root coordinates) and clicks `button` there.
inline bool clickAt(QPoint at, int button = 1)
{
    return xdotool({s("mousemove"), QString::number(at.x()), QString::number(at.y()), s("click"),
                    QString::number(button)});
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
