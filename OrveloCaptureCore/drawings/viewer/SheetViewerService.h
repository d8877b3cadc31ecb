#pragma once

// moc cannot parse the standard <concepts> header that JsonValue includes.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#endif

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class DrawingEditorHost;
namespace SheetViewerProtocol {
class Channel;
}

// The sheet viewer process's side of its socket: one markup editor page per sheet window
// of the application, each in a window the application puts into its sheet window. The page
// reaches only what the application answers; the viewer decides nothing itself.
// finished() once the application closed the last page or went away.
class SheetViewerService : public QObject
{
    Q_OBJECT

public:
    explicit SheetViewerService(QObject *parent = nullptr);
    ~SheetViewerService() override;

    // Connects to the application's socket and proves itself with `token`.
    bool start(const QString &socketName, const QString &token);

Q_SIGNALS:
    void finished();

private:
    struct Page;

    void handleRequest(quint32 id, const QString &name, const JsonObject &body);
    void handleNotice(const QString &name, const JsonObject &body);
    void open(quint32 callId, quint32 pageId, const JsonObject &body);
    void close(quint32 pageId);
    void wire(quint32 pageId, DrawingEditorHost &host);

    QPointer<SheetViewerProtocol::Channel> m_channel;
    QHash<quint32, std::shared_ptr<Page>> m_pages;
    bool m_hadPage = false;
};
