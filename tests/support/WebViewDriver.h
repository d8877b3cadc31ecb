#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>

class QWebEngineView;
class QWidget;

// Drives the page of a shown web view as a test needs: runs script in it, waits for a
// state of its DOM, and clicks and drags as the user would, through the widget that
// takes the view's input.
class WebViewDriver
{
public:
    explicit WebViewDriver(QWebEngineView &view) : m_view(view) {}

    // The value of `script` run in the page; invalid when none came within 10 s.
    QVariant evaluate(const QString &script);
    // Waits until `expression` is truthy in the page.
    bool waitFor(const QString &expression, int timeoutMs = 10000);

    // The centre of the page's element `selector`, in the view's coordinates; null when
    // there is no such element.
    QPoint centreOf(const QString &selector);
    // A left click at `point` of the view.
    void click(QPoint point);
    // A drag with the left button from `from` to `to`, in small steps.
    void drag(QPoint from, QPoint to);
    // The widget of the view that takes mouse and key events.
    QWidget *input();

private:
    QWebEngineView &m_view;
};

// Runs the event loop for `ms` milliseconds.
void spinEvents(int ms);
