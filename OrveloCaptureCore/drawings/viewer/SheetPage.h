#pragma once

// moc cannot parse the standard <concepts> header that JsonValue includes; it needs only
// the names of the signals' types.
#ifndef Q_MOC_RUN
#include "drawings/JsonValue.h"
#include "drawings/viewer/CallError.h"
#endif

#include <QObject>
#include <QString>

class QWidget;

// The markup editor page of one sheet window as its model sees it: where it shows, the
// sheet file it serves, the messages it posts (as signals) and those it is sent. The
// page runs in the sheet viewer process; tests put one in their own process.
class SheetPage : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The application's page files, in its resources.
    static QString defaultFolder() { return QStringLiteral(":/orvelo/DrawingEditor"); }

    // Where the page shows, made on the first call with `parent`; null once its parent
    // has deleted it.
    virtual QWidget *widget(QWidget *parent = nullptr) = 0;
    // Loads the page, making it first when no window has asked for it yet.
    virtual void load() = 0;
    // The file served as "/sheet.pdf"; empty while there is none.
    virtual void setSheetFile(const QString &path) = 0;
    // The page has unsaved changes, as it last said.
    virtual bool isDirty() const = 0;
    // Hands one message to the page; lost while the page cannot take it.
    virtual void send(const JsonObject &message) = 0;

    void sendStart(qint64 sheetId);
    // Answers the call `id` exactly as the page sent it.
    virtual void reply(const JsonValue &id, const CallOutcome &outcome);

    // The messages of the page's own "start" and "reply".
    static JsonObject startMessage(qint64 sheetId);
    static JsonObject replyMessage(const JsonValue &id, const CallOutcome &outcome);

Q_SIGNALS:
    void ready();
    void call(const JsonValue &id, const QString &method, const JsonArray &args);
    void dirtyChanged(bool dirty);
    // The page's answer to the "save" request `id`.
    void saved(qint64 id, bool ok);
    // The page could not start, or stopped; `message` is for the user.
    void pageError(const QString &message);
};
