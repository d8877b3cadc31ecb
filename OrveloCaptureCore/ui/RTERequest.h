#pragma once

#include <functional>

#include <QString>
#include <QUuid>

// A screen's request to edit a fragment in a RichTextEditorPanel. Each request has a
// fresh identity, so a new request always gets a new panel loaded from its own html.
struct RTERequest
{
    QUuid id = QUuid::createUuid();
    QString html;
    QString title;
    std::function<void(const QString &)> onSave;
};
