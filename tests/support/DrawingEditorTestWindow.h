#pragma once

#include "drawings/viewer/DrawingEditorHost.h"
#include "support/WebViewDriver.h"

#include <memory>

#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

class QWebEngineView;

// A stand-in for a sheet window: a DrawingEditorHost over a page folder and a sheet
// file, its web view filling a shown top-level window, and ways for a test to run
// script in the page and to click it as the user would.
class DrawingEditorTestWindow
{
public:
    explicit DrawingEditorTestWindow(const QString &folder, const QString &sheetFile = {},
                                     QSize size = QSize(1000, 700));
    ~DrawingEditorTestWindow();
    DrawingEditorTestWindow(const DrawingEditorTestWindow &) = delete;
    DrawingEditorTestWindow &operator=(const DrawingEditorTestWindow &) = delete;

    DrawingEditorHost &host() { return m_host; }
    QWebEngineView &view();
    QWidget &window() { return *m_window; }

    // Loads `url` and waits until it has loaded; false when it failed or took over 30 s.
    bool load(const QUrl &url = DrawingEditorHost::pageUrl());

    // The value of `script` run in the page; invalid when none came within 10 s.
    QVariant evaluate(const QString &script);
    // Waits until `expression` is truthy in the page.
    bool waitFor(const QString &expression, int timeoutMs = 10000);

    // The centre of the page's element `selector`, in the view's coordinates; null when
    // there is no such element.
    QPoint centreOf(const QString &selector);
    // A left click at `point` of the view, through the widget that takes its input.
    void click(QPoint point);
    // A drag with the left button from `from` to `to`, in small steps.
    void drag(QPoint from, QPoint to);
    // The widget of the view that takes mouse and key events.
    QWidget *input();

private:
    std::unique_ptr<QWidget> m_window;
    DrawingEditorHost m_host;
};
