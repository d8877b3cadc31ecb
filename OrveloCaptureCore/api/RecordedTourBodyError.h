#pragma once

#include "foundation/OrveloError.h"

#include <QString>

// A recorded-tour body could not be built: a screenshot that must travel with it
// cannot be read. Nothing is sent, so the server never gets a step without its image.
class RecordedTourBodyError : public OrveloError
{
public:
    RecordedTourBodyError(QString shotId, const QString &shotLabel);

    const QString &shotId() const { return m_shotId; }

private:
    QString m_shotId;
};
