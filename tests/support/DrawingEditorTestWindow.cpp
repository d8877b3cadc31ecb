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
    return WebViewDriver(view()).evaluate(script);
}

bool DrawingEditorTestWindow::waitFor(const QString &expression, int timeoutMs)
{
    return WebViewDriver(view()).waitFor(expression, timeoutMs);
}

QPoint DrawingEditorTestWindow::centreOf(const QString &selector)
{
    return WebViewDriver(view()).centreOf(selector);
}

QWidget *DrawingEditorTestWindow::input()
{
    return WebViewDriver(view()).input();
}

void DrawingEditorTestWindow::click(QPoint point)
{
    WebViewDriver(view()).click(point);
}

void DrawingEditorTestWindow::drag(QPoint from, QPoint to)
{
    WebViewDriver(view()).drag(from, to);
}
