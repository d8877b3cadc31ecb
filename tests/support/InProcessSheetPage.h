#pragma once

#include "drawings/viewer/DrawingEditorHost.h"
#include "drawings/viewer/DrawingEditorModel.h"

#include <memory>

#include <QWebEngineView>

// Sheet pages in the test's own process, for tests that script the page's web view.
inline std::unique_ptr<SheetPage> inProcessSheetPage(const QString &folder)
{
    return std::make_unique<DrawingEditorHost>(folder);
}

// The web view of a model whose page is in this process; made on the first call.
inline QWebEngineView *webViewOf(const DrawingEditorModel &model, QWidget *parent = nullptr)
{
    auto *host = qobject_cast<DrawingEditorHost *>(&model.page());
    return host ? host->view(parent) : nullptr;
}
