#pragma once

#include "drawings/viewer/DrawingEditorModel.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "support/InProcessSheetPage.h"
#include "support/WebViewDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>

// A sheet window's page as its tests script it: the fixture page of
// tests/drawings/web/fixtures/windows, whose unsaved flag and answer to "save" the test
// sets, and the alerts its window puts up.
namespace SheetWindowPage {

inline const QString folder =
    QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures/windows/DrawingEditor");
inline const QString sheetPdf =
    QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures/host/sheet.pdf");

// A kept offline copy of sheet revision `id`, so that opening it downloads nothing.
inline SheetViewerWindows::Offline offlineCopy(qint64 id)
{
    OfflineSheetEntry entry;
    entry.sheetRevisionId = id;
    entry.documentNumber = QStringLiteral("A-%1").arg(id);
    entry.sheetNo = QStringLiteral("1");
    entry.revision = QStringLiteral("B");
    entry.title = QStringLiteral("Level %1 plan").arg(id);
    entry.fileName = QStringLiteral("sheet.pdf");
    entry.downloadedAt = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
    return {entry, sheetPdf, std::nullopt};
}

inline QVariant run(DrawingEditorModel &model, const QString &script)
{
    return WebViewDriver(*webViewOf(model)).evaluate(script);
}

// The page has been answered "start".
inline bool waitUntilStarted(DrawingEditorModel &model)
{
    return WebViewDriver(*webViewOf(model))
        .waitFor(QStringLiteral("window.fixture && window.fixture.started"), 30000);
}

// The page says it has unsaved changes, and the model has heard it.
inline bool makeDirty(DrawingEditorModel &model)
{
    run(model, QStringLiteral("fixture.setDirty(true)"));
    return QTest::qWaitFor([&model] { return model.dirty(); }, 10000);
}

// "ok", "fail" or "none" (never answers).
inline void answerSavesWith(DrawingEditorModel &model, const QString &answer)
{
    run(model, QStringLiteral("fixture.saveAnswer = '%1'").arg(answer));
}

inline int received(DrawingEditorModel &model, const QString &type)
{
    return run(model, QStringLiteral("fixture.count('%1')").arg(type)).toInt();
}

inline QList<QMessageBox *> alerts()
{
    QList<QMessageBox *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            shown.append(box);
    }
    return shown;
}

inline QMessageBox *waitForAlert(int timeoutMs = 10000)
{
    (void)QTest::qWaitFor([] { return !alerts().isEmpty(); }, timeoutMs);
    return alerts().value(0);
}

// Presses the button labelled `label` of the alert on screen.
inline bool answerAlert(const QString &label)
{
    QMessageBox *box = waitForAlert();
    if (!box)
        return false;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == label) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace SheetWindowPage
