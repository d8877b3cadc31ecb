#include "tours/SopPersonalDataCheckQueue.h"

#include <QPointer>
#include <QScopeGuard>

SopPersonalDataCheckQueue::SopPersonalDataCheckQueue(QObject *parent) : QObject(parent) {}

QCoro::Task<> SopPersonalDataCheckQueue::run(std::function<QCoro::Task<>()> operation)
{
    QPointer<SopPersonalDataCheckQueue> self(this);
    ++m_queued;
    const auto done = qScopeGuard([self] {
        if (self && --self->m_queued == 0)
            Q_EMIT self->idle();
    });
    co_await m_operations.run(std::move(operation));
}

void SopPersonalDataCheckQueue::setChecking(QSet<QString> ids)
{
    if (ids == m_checking)
        return;
    m_checking = std::move(ids);
    Q_EMIT checkingChanged();
}

void SopPersonalDataCheckQueue::addChecking(const QStringList &ids)
{
    QSet<QString> next = m_checking;
    for (const QString &id : ids)
        next.insert(id);
    setChecking(std::move(next));
}

QSet<QString> SopPersonalDataCheckQueue::end(const QStringList &ids)
{
    QSet<QString> deferred;
    for (const QString &id : ids) {
        m_checking.remove(id);
        if (m_deferredFlushes.remove(id))
            deferred.insert(id);
    }
    Q_EMIT checkingChanged();
    return deferred;
}

bool SopPersonalDataCheckQueue::shouldDeferFlush(const QString &id)
{
    if (!m_checking.contains(id))
        return false;
    m_deferredFlushes.insert(id);
    return true;
}

void SopPersonalDataCheckQueue::imageReplaced(const QString &id)
{
    ++m_imageGenerations[id];
}
