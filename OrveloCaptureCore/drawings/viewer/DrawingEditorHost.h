#pragma once

#include "drawings/viewer/SheetPage.h"

#include <memory>

#include <QPointer>
#include <QString>
#include <QUrl>

class DrawingEditorPage;
class QJsonValue;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// One sheet window's markup editor page in the web view of this process (the sheet
// viewer's, or a test's): the page's files
// and the sheet's PDF served under the editor's scheme, the messages the page posts on
// its "orvelo" channel, and those it is sent. The web view, its page and
// a profile of their own (off the record, so nothing a page stores outlives its window
// or reaches another) are made when the window first asks for the view.
//
// Page messages come in as signals; malformed ones are dropped without a trace.
class DrawingEditorHost : public SheetPage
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
    QWidget *widget(QWidget *parent = nullptr) override;
    // Loads the page, making the view first when no window has asked for it yet.
    void load() override { load(pageUrl()); }
    void load(const QUrl &url);

    // GUI thread.
    void setSheetFile(const QString &path) override;

    bool isDirty() const override { return m_dirty; }

    // Hands one message to the page's OrveloMarkupApp.receive; lost while the page has
    // not defined it.
    void send(const JsonObject &message) override;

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
