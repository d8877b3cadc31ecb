#pragma once

// moc cannot parse the standard <concepts> header that JsonValue includes.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#endif

#include <functional>
#include <memory>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QProcess;
class QTimer;
class RemoteSheetPage;
class SheetPage;
namespace SheetViewerProtocol {
class Channel;
}

// The application's side of the sheet viewer process, which shows every sheet window's
// page. The process starts with the first page that loads and quits by itself when the
// last one closes; one that crashes or cannot start fails its pages, which load again in
// a new process.
//
// The process connects back over a local socket that only this user may open, under a
// name with a random part, and proves itself with a one-time token handed over in its
// environment; any other peer is dropped. GUI thread.
class SheetViewerProcess : public QObject
{
    Q_OBJECT

public:
    // `program`: the viewer's executable; empty: programBesideApplication().
    explicit SheetViewerProcess(QString program = {}, QObject *parent = nullptr);
    ~SheetViewerProcess() override;

    // The viewer beside the running executable (an AppImage's included).
    static QString programBesideApplication();
    static QString stoppedText();

    // A page shown by the viewer; the viewer starts when it first loads.
    std::unique_ptr<SheetPage> makePage(const QString &folder);

    // The running viewer's process id, or 0.
    qint64 processId() const;
    bool isConnected() const;

Q_SIGNALS:
    void connected();
    void stopped();

private:
    friend class RemoteSheetPage;

    void ensureStarted();
    void accept();
    void stop(const QString &why);
    void retire();
    // Lets the viewer, its socket and its server go: given time to quit by itself, or
    // killed at once.
    enum class Leaving { quitsByItself, killed };
    void letGo(Leaving how);
    void attach(RemoteSheetPage *page);
    void detach(quint32 pageId);
    SheetViewerProtocol::Channel *channel() const;
    void handleNotice(const QString &name, const JsonObject &body);
    void handleRequest(quint32 id, const QString &name, const JsonObject &body);

    const QString m_program;
    QProcess *m_process = nullptr;
    QLocalServer *m_server = nullptr;
    QPointer<SheetViewerProtocol::Channel> m_channel;
    QTimer *m_handshake = nullptr;
    QString m_token;
    QHash<quint32, RemoteSheetPage *> m_pages;
    quint32 m_nextPageId = 1;
};
