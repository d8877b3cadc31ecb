#include "screenrecording/RecordingControls.h"

#include "foundation/RunDetached.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRecordingControls, "com.orvelo.capture.RecordingControls")

void runDetached(QCoro::Task<> task)
{
    runDetached(std::move(task), lcRecordingControls(), "A recording operation");
}

QString elapsedText(qint64 seconds)
{
    const qint64 whole = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
