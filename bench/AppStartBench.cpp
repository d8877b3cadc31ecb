// Cold start of the application beside a bare Qt tray application (bench_bare_tray_app),
// in the same run, rounds interleaved: the time from starting the process to its event
// loop (the "Launched" line each prints just before it) and the resident memory once it
// has idled for a few seconds. Every launch is a new process with a home of its own (the
// terms accepted, so the application starts to its tray and main window as a returning
// user's does). Further programs named on the command line (another build of the
// application, say) join the rounds. Run it under a display, e.g.
// `scripts/test-session build/ci/bench/bench_app_start [rounds [program...]]`.

#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int idleMs = 3000;

struct Program
{
    QByteArray name;
    QString path;
    std::vector<double> startMs;
    std::vector<double> rssMiB;
};

// A field of /proc/PID/status in MiB, or 0.
double statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One launch; false when the program did not reach its event loop within 30 s.
bool launch(Program &program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("com.orvelo.capture.AppDelegate=true"));
    UserDefaults defaults(
        home.filePath(QStringLiteral(".config/com.orvelo.capture/defaults.plist")));
    defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
    defaults.set(SettingsKeys::extensionInstallPromptShown, true);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, {});
    bool launched = false;
    while (!launched && process.waitForReadyRead(30000)) {
        output += process.readAll();
        launched = output.contains("Launched");
    }
    const double startMs = clock.nsecsElapsed() / 1e6;
    if (launched) {
        QThread::msleep(idleMs);
        program.startMs.push_back(startMs);
        program.rssMiB.push_back(statusMiB(process.processId(), "VmRSS"));
    } else {
        std::fprintf(stderr, "%s did not start:\n%s\n", program.name.constData(),
                     output.constData());
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000))
        process.kill();
    process.waitForFinished(5000);
    return launched;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    std::vector<Program> programs = {
        {"Orvelo Desktop", QStringLiteral(ORVELO_APP_EXECUTABLE), {}, {}},
        {"bare Qt tray app", QStringLiteral(BARE_TRAY_EXECUTABLE), {}, {}},
    };
    for (int i = 2; i < argc; ++i)
        programs.push_back({QByteArray(argv[i]), QString::fromLocal8Bit(argv[i]), {}, {}});

    for (int round = 0; round < rounds; ++round) {
        // Rotating which goes first, so none always finds the caches another left.
        for (size_t i = 0; i < programs.size(); ++i) {
            Program &program = programs[(size_t(round) + i) % programs.size()];
            if (!launch(program))
                return 1;
            std::printf("round %d  %-18s start %7.1f ms  idle RSS %6.1f MiB\n", round + 1,
                        program.name.constData(), program.startMs.back(), program.rssMiB.back());
            std::fflush(stdout);
        }
    }

    const Program &bare = programs[1];
    const double bareStart = median(bare.startMs), bareRss = median(bare.rssMiB);
    std::printf(
        "\nmedian of %d rounds       start to event loop      idle RSS   ratio to the bare app\n",
        rounds);
    for (const Program &program : programs) {
        const double start = median(program.startMs), rss = median(program.rssMiB);
        std::printf("%-22s %10.1f ms %14.1f MiB   %5.2f x start, %5.2f x RSS\n",
                    program.name.constData(), start, rss, start / bareStart, rss / bareRss);
    }
    return 0;
}
