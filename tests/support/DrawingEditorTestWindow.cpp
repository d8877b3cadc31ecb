#include "support/DrawingEditorTestWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

DrawingEditorTestWindow::DrawingEditorTestWindow(const QString &folder, const QString &sheetFile,
                                                 QSize size)
    : m_window(std::make_unique<QWidget>()), m_host(folder)
{
    m_host.setSheetFile(sheetFile);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host.view(m_window.get()));
    m_window->resize(size);
    m_window->show();
    (void)QTest::qWaitForWindowExposed(m_window.get());
}

DrawingEditorTestWindow::~DrawingEditorTestWindow()
{
    m_window->close();
}

QWebEngineView &DrawingEditorTestWindow::view()
{
    return *m_host.view();
}

bool DrawingEditorTestWindow::load(const QUrl &url)
{
    QSignalSpy loaded(&view(), &QWebEngineView::loadFinished);
    m_host.load(url);
    if (!loaded.wait(30000))
        return false;
    return loaded.first().first().toBool();
}

QVariant DrawingEditorTestWindow::evaluate(const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view().page()->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    const QDeadlineTimer deadline(10000);
    while (!*result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result->value_or(QVariant());
}

bool DrawingEditorTestWindow::waitFor(const QString &expression, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (evaluate(QStringLiteral("!!(") + expression + u')').toBool())
            return true;
        spinEvents(20);
    }
    return false;
}

QPoint DrawingEditorTestWindow::centreOf(const QString &selector)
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
    const qreal zoom = view().zoomFactor();
    return QPoint(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
}

QWidget *DrawingEditorTestWindow::input()
{
    return view().focusProxy() ? view().focusProxy() : &view();
}

void DrawingEditorTestWindow::click(QPoint point)
{
    QTest::mouseMove(input(), point);
    QTest::mouseClick(input(), Qt::LeftButton, Qt::NoModifier, point);
}

void DrawingEditorTestWindow::drag(QPoint from, QPoint to)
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
