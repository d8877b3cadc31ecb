#include "ui/RTERequestHost.h"

#include "ui/RichTextEditorPanel.h"

#include <QWidget>

RTERequestHost::RTERequestHost(QWidget *content) : QObject(content), m_content(content) {}

void RTERequestHost::setRequest(std::optional<RTERequest> request)
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_request = std::move(request);
    if (m_request && m_content) {
        const QUuid id = m_request->id;
        m_panel = new RichTextEditorPanel(
            m_request->title, m_request->html,
            [this, id](const QString &fragment) {
                if (!m_request || m_request->id != id)
                    return;
                const auto onSave = m_request->onSave;
                if (onSave)
                    onSave(fragment);
                setRequest(std::nullopt);
            },
            [this, id] {
                if (m_request && m_request->id == id)
                    setRequest(std::nullopt);
            },
            m_content);
        m_panel->adjustSize();
        QRect geometry = m_panel->geometry();
        geometry.moveCenter(m_content->rect().center());
        m_panel->move(geometry.topLeft());
        m_panel->show();
        m_panel->raise();
    }
    Q_EMIT requestChanged();
}
