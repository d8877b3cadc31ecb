#pragma once

// moc cannot parse the standard <concepts> header that JsonValue includes; it needs only
// the names of the signals' types.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#include "drawings/viewer/CallError.h"
#endif

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class DrawingEditorPage;
class QJsonValue;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The application's side of one sheet window's markup editor page: the page's files
// and the sheet's PDF served under the editor's scheme, the messages the page posts on
// its "orvelo" channel, and those the application sends it. The web view, its page and
// a profile of their own (off the record, so nothing a page stores outlives its window
// or reaches another) are made when the window first asks for the view.
//
// Page messages come in as signals; malformed ones are dropped without a trace.
class DrawingEditorHost : public QObject
{
    Q_OBJECT

public:
    // `folder` holds the page's files; the application's is in its resources.
    explicit DrawingEditorHost(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~DrawingEditorHost() override;

    static QString defaultFolder();
    static QUrl pageUrl();

    // The view, made on the first call with `parent`; null once its parent has deleted
    // it. Otherwise the host deletes it with itself.
    QWebEngineView *view(QWidget *parent = nullptr);
    // Loads the page, making the view first when no window has asked for it yet.
    void load(const QUrl &url = pageUrl());

    // The file served as "/sheet.pdf"; empty while there is none. GUI thread.
    void setSheetFile(const QString &path);

    // The page has unsaved changes, as it last said.
    bool isDirty() const { return m_dirty; }

    // Hands one message to the page's OrveloMarkupApp.receive; lost while the page has
    // not defined it.
    void send(const JsonObject &message);
    void sendStart(qint64 sheetId);
    // Answers the call `id` exactly as the page sent it.
    void reply(const JsonValue &id, const CallOutcome &outcome);

Q_SIGNALS:
    void ready();
    void call(const JsonValue &id, const QString &method, const JsonArray &args);
    void dirtyChanged(bool dirty);
    // The page's answer to the "save" request `id`.
    void saved(qint64 id, bool ok);
    // The page could not start.
    void pageError(const QString &message);

private:
    struct SheetFileBox;

    void receive(const QJsonValue &body);
    void makeView(QWidget *parent);

    const QString m_folder;
    const std::shared_ptr<SheetFileBox> m_sheetFile;
    bool m_dirty = false;

    QWebEngineProfile *m_profile = nullptr;
    DrawingEditorPage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    QPointer<QWebEngineView> m_view;
};
