#include "api/RecordedTourBodyError.h"

RecordedTourBodyError::RecordedTourBodyError(QString shotId, const QString &shotLabel)
    : OrveloError(QStringLiteral("The image of screenshot “%1” can't be read.")
                      .arg(shotLabel.isEmpty() ? shotId : shotLabel)),
      m_shotId(std::move(shotId))
{
}
