#include "drawings/viewer/DrawingEditorModel.h"

#include "drawings/MarkupHttpTransport.h"
#include "drawings/MarkupOutbox.h"
#include "drawings/viewer/DrawingEditorHost.h"

#include <QMessageBox>
#include <QWebEngineView>

// The declarations the sheet windows and their view are built against; the model's
// work comes next.

DrawingEditorModel::DrawingEditorModel(Sheet sheet, Services services, QObject *parent)
    : QObject(parent), m_sheet(std::move(sheet)), m_services(std::move(services)),
      m_host(std::make_unique<DrawingEditorHost>())
{
}

DrawingEditorModel::~DrawingEditorModel() = default;

QWebEngineView *DrawingEditorModel::webView(QWidget *parent)
{
    return m_host->view(parent);
}

bool DrawingEditorModel::dirty() const
{
    return m_host->isDirty();
}

void DrawingEditorModel::start() {}

QCoro::Task<> DrawingEditorModel::syncNow()
{
    co_return;
}

QCoro::Task<> DrawingEditorModel::decide(MarkupOp, MarkupDecision)
{
    co_return;
}

QCoro::Task<> DrawingEditorModel::moveAllToCurrentRevision()
{
    co_return;
}

QCoro::Task<> DrawingEditorModel::refreshFooter()
{
    co_return;
}

QCoro::Task<bool> DrawingEditorModel::confirmClosing()
{
    co_return true;
}

QCoro::Task<bool> DrawingEditorModel::askPageToSave()
{
    co_return false;
}

QCoro::Task<CallOutcome> DrawingEditorModel::call(QString method, JsonArray)
{
    co_return CallError{QStringLiteral("The app does not know %1.").arg(method), 404};
}
