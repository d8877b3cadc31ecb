// Cold start of the application beside bare Qt programs started in the same run, rounds
// interleaved:
//   - the tray-only start (signed in, so no window comes up) and the main-window start
//     (signed out) beside a bare Qt tray application (bench_bare_tray_app): the time
//     from starting the process to its event loop (the "Launched" line each prints just
//     before it) and the resident memory once it has idled for 10 s;
//   - the native-messaging host role (started as a browser starts it) beside a bare
//     QCoreApplication that echoes one frame (bench_bare_echo_host): the time from
//     starting the process to the whole answer to its first message.
// Every launch is a new process with a home of its own (the terms accepted). Further
// programs named on the command line (another build of the application, say) join the
// rounds with their three starts. `--smoke` runs one round with a short idle, to show
// that every start works and the figures come out; its times mean little. `--inspect`
// starts each of the application's three kinds once with its start steps logged and,
// after the idle, prints where its resident memory lies (by mapping, largest first).
// Run it under a display, e.g.
// `scripts/test-session taskset -c 2,3 build/ci/bench/bench_app_start [--smoke | --inspect |
// rounds [program...]]`.

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

namespace {

enum class Kind { trayOnly, mainWindow, bareTray, host, bareHost };

struct Program
{
    QByteArray name;
    QString path;
    Kind kind;
    std::vector<double> startMs;
    std::vector<double> rssMiB;
};

int idleMs = 10000;
bool inspect = false;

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

// A server that refuses every connection, so a signed-in start's requests fail at once.
const QString unreachableServer = QStringLiteral("http://127.0.0.1:9");

QProcessEnvironment environmentIn(const QTemporaryDir &home, Kind kind)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               inspect ? QStringLiteral("com.orvelo.capture.AppDelegate=true\n"
                                        "com.orvelo.capture.StartSteps=true")
                       : QStringLiteral("com.orvelo.capture.AppDelegate=true"));
    UserDefaults defaults(
        home.filePath(QStringLiteral(".config/com.orvelo.capture/defaults.plist")));
    defaults.set(SettingsKeys::termsAcceptedVersion, qlonglong(1));
    defaults.set(SettingsKeys::extensionInstallPromptShown, true);
    // The key in the session's keyring makes this address a sign-in.
    if (kind == Kind::trayOnly)
        defaults.set(SettingsKeys::odooUrl, unreachableServer);
    if (inspect) {
        // Made just before the launch: the application's start steps then count from
        // here, not from /proc's 10 ms ticks.
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        env.insert(QStringLiteral("ORVELO_LAUNCHED_AT_MS"),
                   QString::number(double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, 'f', 3));
    }
    return env;
}

// Resident memory of a process by what it maps (a library's file, "[heap]", anonymous),
// largest first, in MiB.
void printResidentSplit(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::vector<std::pair<QByteArray, double>> totals;
    QByteArray mapping;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            mapping = fields.size() >= 6 ? fields[5] : QByteArrayLiteral("(anonymous)");
            mapping = mapping.mid(mapping.lastIndexOf('/') + 1);
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            const double mib = fields[1].toDouble() / 1024.0;
            auto found = std::find_if(totals.begin(), totals.end(),
                                      [&](const auto &entry) { return entry.first == mapping; });
            if (found == totals.end())
                totals.emplace_back(mapping, mib);
            else
                found->second += mib;
        }
    }
    std::sort(totals.begin(), totals.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    double shown = 0;
    double all = 0;
    for (const auto &[name, mib] : totals)
        all += mib;
    for (size_t i = 0; i < totals.size() && i < 25; ++i) {
        std::printf("  %7.2f MiB  %s\n", totals[i].second, totals[i].first.constData());
        shown += totals[i].second;
    }
    std::printf("  %7.2f MiB  the other %zu mappings\n  %7.2f MiB  in all\n", all - shown,
                totals.size() > 25 ? totals.size() - 25 : 0, all);
}

void stop(QProcess &process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(15000))
        process.kill();
    process.waitForFinished(5000);
}

// One launch to the event loop and its idle; false when the program did not get there
// within 30 s.
bool launchToEventLoop(Program &program)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environmentIn(home, program.kind));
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
        if (inspect) {
            output += process.readAll();
            std::printf("%s\n%s", program.name.constData(), output.constData());
            printResidentSplit(process.processId());
        }
        program.startMs.push_back(startMs);
        program.rssMiB.push_back(statusMiB(process.processId(), "VmRSS"));
    } else {
        std::fprintf(stderr, "%s did not start:\n%s\n", program.name.constData(),
                     output.constData());
    }
    stop(process);
    return launched;
}

QByteArray frame(const QByteArray &body)
{
    const std::uint32_t length = std::uint32_t(body.size());
    QByteArray bytes(reinterpret_cast<const char *>(&length), sizeof length);
    return bytes + body;
}

// One host launch, the first message written at once, to the whole answer; false when
// none came within 30 s.
bool launchToFirstAnswer(Program &program)
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(environmentIn(home, program.kind));
    QElapsedTimer clock;
    clock.start();
    // As a browser starts a host: the extension's origin as the argument.
    process.start(program.path, {QStringLiteral("chrome-extension://benchmarkextension/")});
    process.write(frame(R"({"type":"request_connection"})"));
    QByteArray answer;
    bool answered = false;
    while (!answered && process.waitForReadyRead(30000)) {
        answer += process.readAllStandardOutput();
        std::uint32_t length = 0;
        if (answer.size() >= qsizetype(sizeof length)) {
            std::memcpy(&length, answer.constData(), sizeof length);
            answered = answer.size() >= qsizetype(sizeof length + length);
        }
    }
    const double answerMs = clock.nsecsElapsed() / 1e6;
    if (answered) {
        if (inspect) {
            std::printf("%s\n%s", program.name.constData(), process.readAllStandardError().constData());
            printResidentSplit(process.processId());
        }
        program.startMs.push_back(answerMs);
        program.rssMiB.push_back(statusMiB(process.processId(), "VmRSS"));
    } else {
        std::fprintf(stderr, "%s did not answer:\n%s\n", program.name.constData(),
                     process.readAllStandardError().constData());
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        stop(process);
    return answered;
}

bool launch(Program &program)
{
    return program.kind == Kind::host || program.kind == Kind::bareHost
               ? launchToFirstAnswer(program)
               : launchToEventLoop(program);
}

// Signs the session's keyring in for the tray-only start; the address lives in each
// launch's own defaults.
bool storeApiKey()
{
    // Never the desktop's own keyring: that would replace the user's key.
    if (qEnvironmentVariableIsEmpty("ORVELO_TEST_SESSION_ROOT")) {
        std::fprintf(stderr, "Run it inside scripts/test-session: the signed-in start stores "
                             "an API key in the session's keyring.\n");
        return false;
    }
    try {
        const std::unique_ptr<SecretStore> secrets = makeSystemSecretStore();
        KeychainStore(*secrets).set(QStringLiteral("bench-key"), KeychainStore::apiKeyAccount);
        return true;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "No keyring for the signed-in start: %s\n", error.what());
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    inspect = argc > 1 && std::strcmp(argv[1], "--inspect") == 0;
    const int rounds = smoke || inspect ? 1 : argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    if (smoke)
        idleMs = 1000;
    if (!storeApiKey())
        return 1;
    const QString application = QStringLiteral(ORVELO_APP_EXECUTABLE);
    std::vector<Program> programs = {
        {"app, tray only", application, Kind::trayOnly, {}, {}},
        {"app, main window", application, Kind::mainWindow, {}, {}},
        {"bare Qt tray app", QStringLiteral(BARE_TRAY_EXECUTABLE), Kind::bareTray, {}, {}},
        {"app, host role", application, Kind::host, {}, {}},
        {"bare echo host", QStringLiteral(BARE_ECHO_HOST_EXECUTABLE), Kind::bareHost, {}, {}},
    };
    // Another build of the application joins in each of its three starts.
    for (int i = smoke || inspect ? argc : 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        for (const auto &[kind, what] :
             {std::pair{Kind::trayOnly, ", tray only"},
              std::pair{Kind::mainWindow, ", main window"}, std::pair{Kind::host, ", host role"}})
            programs.push_back({QByteArray(argv[i]) + what, path, kind, {}, {}});
    }

    for (int round = 0; round < rounds; ++round) {
        // Rotating which goes first, so none always finds the caches another left.
        for (size_t i = 0; i < programs.size(); ++i) {
            Program &program = programs[(size_t(round) + i) % programs.size()];
            if (!launch(program))
                return 1;
            const bool host = program.kind == Kind::host || program.kind == Kind::bareHost;
            std::printf("round %d  %-18s %s %7.1f ms  RSS %6.1f MiB\n", round + 1,
                        program.name.constData(), host ? "first answer" : "start       ",
                        program.startMs.back(), program.rssMiB.back());
            std::fflush(stdout);
        }
    }

    const Program &bareTray = programs[2];
    const Program &bareHost = programs[4];
    std::printf("\nmedian of %d rounds       start (host: first answer)   RSS (idle %d s)\n",
                rounds, idleMs / 1000);
    for (const Program &program : programs) {
        std::printf("%-22s %10.1f ms %20.1f MiB\n", program.name.constData(),
                    median(program.startMs), median(program.rssMiB));
    }
    const auto ratio = [](const Program &program, const Program &bare, bool rss) {
        return rss ? median(program.rssMiB) / median(bare.rssMiB)
                   : median(program.startMs) / median(bare.startMs);
    };
    std::printf("\nratio to the bare program (goal)\n");
    std::printf("ratio tray-only: start %.2f x (2), RSS %.2f x (1.5)\n",
                ratio(programs[0], bareTray, false), ratio(programs[0], bareTray, true));
    std::printf("ratio main-window: start %.2f x (2), RSS %.2f x (2)\n",
                ratio(programs[1], bareTray, false), ratio(programs[1], bareTray, true));
    std::printf("ratio host: first answer %.2f x (2), RSS %.2f x\n",
                ratio(programs[3], bareHost, false), ratio(programs[3], bareHost, true));
    for (size_t i = 5; i < programs.size(); ++i) {
        const bool host = programs[i].kind == Kind::host;
        const Program &bare = host ? bareHost : bareTray;
        std::printf("ratio %s: %s %.2f x, RSS %.2f x\n", programs[i].name.constData(),
                    host ? "first answer" : "start", ratio(programs[i], bare, false),
                    ratio(programs[i], bare, true));
    }
    return 0;
}
