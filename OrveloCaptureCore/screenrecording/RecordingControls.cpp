#include "screenrecording/RecordingControls.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcRecordingControls, "com.orvelo.capture.RecordingControls")

namespace {

QCoro::Task<> awaitLogged(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(lcRecordingControls) << "A recording operation failed:" << error.what();
    }
}

} // namespace

void runDetached(QCoro::Task<> task)
{
    auto running = awaitLogged(std::move(task));
    Q_UNUSED(running);
}

QString elapsedText(qint64 seconds)
{
    const qint64 whole = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
