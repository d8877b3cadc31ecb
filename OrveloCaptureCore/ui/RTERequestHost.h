#pragma once

#include "ui/RTERequest.h"

#include <optional>

#include <QObject>
#include <QPointer>

class RichTextEditorPanel;
class QWidget;

// Shows the editor panel of the request a screen holds, centred over the screen's
// content. Save passes the fragment to the request's onSave and then clears the
// request; Cancel and Esc clear it only. A new request replaces the shown panel with a
// fresh one.
class RTERequestHost : public QObject
{
    Q_OBJECT
public:
    explicit RTERequestHost(QWidget *content);

    void setRequest(std::optional<RTERequest> request);
    const std::optional<RTERequest> &request() const { return m_request; }
    RichTextEditorPanel *panel() const { return m_panel; }

Q_SIGNALS:
    void requestChanged();

private:
    QPointer<QWidget> m_content;
    std::optional<RTERequest> m_request;
    QPointer<RichTextEditorPanel> m_panel;
};
