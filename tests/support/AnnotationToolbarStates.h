#pragma once

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationToolbar.h"

#include <functional>

#include <QTest>

// Puts `toolbar` through every set of controls it can show: each tool of the row, then the
// select tool over one shape and over one text, and calls `check` with a name for each.
inline void forEveryToolbarState(AnnotationDocument &document, AnnotationToolbar &toolbar,
                                 const std::function<void(const QString &)> &check)
{
    QList<AnnotationTool> tools = AnnotationToolbar::legendTools();
    tools << AnnotationTool::numberedStep(Qt::red) << AnnotationTool::filledRect(Qt::red)
          << AnnotationTool::filledEllipse(Qt::red);
    for (const AnnotationTool &tool : tools) {
        document.setSelectedTool(tool);
        QCoreApplication::sendPostedEvents();
        QTest::qWait(5);
        check(tool.label());
    }
    document.setSelectedTool(AnnotationTool::select());
    toolbar.setSelectionInfo({1, false, std::nullopt, QColor(Qt::blue)});
    QTest::qWait(5);
    check(QStringLiteral("one shape selected"));
    toolbar.setSelectionInfo({1, true, 31, QColor(Qt::blue)});
    QTest::qWait(5);
    check(QStringLiteral("one text selected"));
    toolbar.setSelectionInfo({});
}
