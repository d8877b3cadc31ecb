#pragma once

#include "foundation/SerialExecutor.h"

#include <functional>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// What the editor of one SOP keeps beside its personal-data checks: which shots are
// being checked (to show them busy and hold back their saving), which of those asked
// to be saved meanwhile, and how often each shot's image was replaced (so a check's
// result for a replaced image is ignored). Runs the editor's check operations one
// after another. GUI thread only.
class SopPersonalDataCheckQueue : public QObject
{
    Q_OBJECT

public:
    explicit SopPersonalDataCheckQueue(QObject *parent = nullptr);

    // Runs `operation` after every operation queued before it has finished, and
    // completes when it has finished.
    QCoro::Task<> run(std::function<QCoro::Task<>()> operation);
    // True while an operation is queued or running; idle() tells when none is left.
    bool isBusy() const { return m_queued > 0; }

    const QSet<QString> &checking() const { return m_checking; }
    // Notifies only when the set changes.
    void setChecking(QSet<QString> ids);
    void addChecking(const QStringList &ids);

    // Ends the check of `ids` (always notifies) and returns those whose flush was held
    // back meanwhile.
    QSet<QString> end(const QStringList &ids);
    // True while the shot is being checked; the flush is then remembered for end().
    bool shouldDeferFlush(const QString &id);

    void imageReplaced(const QString &id);
    const QHash<QString, int> &imageGenerations() const { return m_imageGenerations; }

Q_SIGNALS:
    void checkingChanged();
    void idle();

private:
    QSet<QString> m_checking;
    QSet<QString> m_deferredFlushes;
    QHash<QString, int> m_imageGenerations;
    SerialExecutor m_operations;
    int m_queued = 0;
};
