#include "support/WebViewDriver.h"

#include "drawings/JsonValue.h"

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

QVariant WebViewDriver::evaluate(const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    m_view.page()->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    const QDeadlineTimer deadline(10000);
    while (!*result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result->value_or(QVariant());
}

bool WebViewDriver::waitFor(const QString &expression, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (evaluate(QStringLiteral("!!(") + expression + u')').toBool())
            return true;
        spinEvents(20);
    }
    return false;
}

QPoint WebViewDriver::centreOf(const QString &selector)
{
    const QVariantList centre =
        evaluate(
            QStringLiteral("(function () { var e = document.querySelector(%1); if (!e) return [];"
                           " var r = e.getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                .arg(JsonValue(selector).text()))
            .toList();
    if (centre.size() != 2)
        return {};
    const qreal zoom = m_view.zoomFactor();
    return QPoint(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
}

QWidget *WebViewDriver::input()
{
    return m_view.focusProxy() ? m_view.focusProxy() : &m_view;
}

void WebViewDriver::click(QPoint point)
{
    QTest::mouseMove(input(), point);
    QTest::mouseClick(input(), Qt::LeftButton, Qt::NoModifier, point);
}

void WebViewDriver::drag(QPoint from, QPoint to)
{
    QTest::mouseMove(input(), from);
    QTest::mousePress(input(), Qt::LeftButton, Qt::NoModifier, from);
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(input(), from + (to - from) * step / steps);
        spinEvents(16);
    }
    QTest::mouseRelease(input(), Qt::LeftButton, Qt::NoModifier, to);
}

void spinEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
