#pragma once

#include <functional>

#include <QJsonValue>
#include <QObject>

// The one object a markup editor page reaches over its web channel. It hands on whatever
// the page posts, as the JSON value it posted: a string when the page keeps to the
// protocol, but a page may post anything.
class DrawingEditorChannelEndpoint : public QObject
{
    Q_OBJECT

public:
    DrawingEditorChannelEndpoint(std::function<void(const QJsonValue &)> receive, QObject *parent)
        : QObject(parent), m_receive(std::move(receive))
    {
    }

public Q_SLOTS:
    void post(const QJsonValue &body) { m_receive(body); }

private:
    std::function<void(const QJsonValue &)> m_receive;
};
