#pragma once

#include "annotation/AnnotationCanvasView.h"
#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationToolbar.h"
#include "annotation/AnnotationUndoManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

// A window with a toolbar, a canvas 800 × 600 points over a 400 × 300 image (two view
// points per image pixel, no margin) and a line edit, shown and active, so that mouse
// and key events take the same roads as a user's.
class CanvasFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        toolbar = new AnnotationToolbar(document, window.get());
        column->addWidget(toolbar);
        canvas = new AnnotationCanvasView(document, window.get());
        canvas->setFixedSize(800, 600);
        column->addWidget(canvas);
        lineEdit = new QLineEdit(window.get());
        column->addWidget(lineEdit);
        toolbar->setCanvas(canvas);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        canvas->setFocus();
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::processEvents();
    }

    static QPoint view(QPointF imagePoint) { return (imagePoint * 2).toPoint(); }

    void send(QEvent::Type type, QPointF imagePoint, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF local = view(imagePoint);
        QMouseEvent event(type, local, canvas->mapToGlobal(local), Qt::LeftButton, buttons,
                          modifiers);
        QApplication::sendEvent(canvas, &event);
    }
    void press(QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, modifiers);
    }
    void move(QPointF p) { send(QEvent::MouseMove, p, Qt::LeftButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void endEvent() { QCoreApplication::processEvents(); }

    // A press, one move per extra point, and the release at the last point.
    void drag(const QList<QPointF> &points, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(points.first(), modifiers);
        for (qsizetype i = 1; i < points.size(); ++i)
            move(points[i]);
        release(points.last());
        endEvent();
    }
    void click(QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        drag({p}, modifiers);
    }
    void doubleClick(QPointF p)
    {
        click(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        release(p);
        endEvent();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget *target = nullptr)
    {
        QTest::keyClick(target ? target : QApplication::focusWidget(), k, modifiers);
        endEvent();
    }
    void type(const QString &text)
    {
        QTest::keyClicks(QApplication::focusWidget(), text);
        endEvent();
    }

    void useTool(const AnnotationTool &tool) { document->setSelectedTool(tool); }

    std::shared_ptr<AnnotationDocument> document = std::make_shared<AnnotationDocument>([] {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(QColor(200, 210, 220));
        return image;
    }());
    std::unique_ptr<QWidget> window;
    AnnotationToolbar *toolbar = nullptr;
    AnnotationCanvasView *canvas = nullptr;
    QLineEdit *lineEdit = nullptr;
};
