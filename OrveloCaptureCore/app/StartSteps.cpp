#include "app/StartSteps.h"

#include <ctime>
#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStartSteps, "com.orvelo.capture.StartSteps", QtWarningMsg)

namespace {

double nowMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// When the process began, on the boot clock /proc counts in: its exec, before the
// dynamic loader ran.
double processStartMs()
{
    // A launcher that noted the boot clock just before starting us (the start
    // benchmark) gives the exact moment; /proc counts in ticks of 10 ms.
    bool given = false;
    const double launchedAt = qEnvironmentVariable("ORVELO_LAUNCHED_AT_MS").toDouble(&given);
    const double now = nowMs(CLOCK_BOOTTIME);
    if (given && launchedAt <= now && now - launchedAt < 60000)
        return launchedAt;
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return nowMs(CLOCK_BOOTTIME);
    const QByteArray text = stat.readAll();
    // Field 22, counted after the command's closing parenthesis (field 2).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return nowMs(CLOCK_BOOTTIME);
    return fields[19].toDouble() * 1e3 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

void markStartStep(const char *step)
{
    if (!lcStartSteps().isDebugEnabled())
        return;
    static const double start = processStartMs();
    static double previous = start;
    const double now = nowMs(CLOCK_BOOTTIME);
    qCDebug(lcStartSteps, "%7.1f ms  +%6.1f ms  %s", now - start, now - previous, step);
    previous = now;
}
