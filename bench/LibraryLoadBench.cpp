// What each heavy library the application can use costs a process at start: a child
// process loads the library (and what it needs) the way the dynamic loader does at exec,
// then makes the QApplication and turns the event loop once, as the application's start
// does; the time from before the load to that turn, the libraries that came in, and the
// resident memory after a short idle are set against a child that loads nothing, in the
// same run, rounds interleaved. Run it under a display, e.g.
// `scripts/test-session taskset -c 2,3 build/ci/bench/bench_library_load [rounds]`.

#include "Statistics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

namespace {

struct Group
{
    const char *name;
    std::vector<const char *> libraries;
};

const std::vector<Group> &groups()
{
    static const std::vector<Group> all = {
        {"nothing", {}},
        {"FFmpeg",
         {"libavformat.so.59", "libavcodec.so.59", "libavutil.so.57", "libswscale.so.6",
          "libswresample.so.4"}},
        {"Tesseract", {"libtesseract.so.5"}},
        {"pocketsphinx", {"libpocketsphinx.so.3", "libsphinxbase.so.3"}},
        {"libheif", {"libheif.so.1"}},
        {"Qt Multimedia", {"libQt6Multimedia.so.6", "libQt6MultimediaWidgets.so.6"}},
        {"Qt WebEngine",
         {"libQt6WebEngineCore.so.6", "libQt6WebEngineWidgets.so.6", "libQt6WebChannel.so.6"}},
    };
    return all;
}

std::set<std::string> mappedLibraries()
{
    std::set<std::string> names;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            names.insert(line.mid(slash).toStdString());
    }
    return names;
}

double rssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The child: load, start, idle, print "<ms> <MiB> <libraries>".
int child(int argc, char **argv, const Group &group)
{
    QElapsedTimer clock;
    clock.start();
    const size_t before = mappedLibraries().size();
    for (const char *library : group.libraries) {
        if (!::dlopen(library, RTLD_LAZY | RTLD_GLOBAL)) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            return 2;
        }
    }
    const size_t loaded = mappedLibraries().size() - before;
    QApplication app(argc, argv);
    double ms = 0;
    QTimer::singleShot(0, &app, [&] {
        ms = clock.nsecsElapsed() / 1e6;
        QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    });
    app.exec();
    std::printf("%.2f %.2f %zu\n", ms, rssMiB(), loaded);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        for (const Group &group : groups()) {
            if (group.name == std::string(argv[2]))
                return child(argc, argv, group);
        }
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::string self = QFile::decodeName(argv[0]).toStdString();
    std::vector<std::vector<double>> ms(groups().size()), mib(groups().size());
    std::vector<int> count(groups().size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < groups().size(); ++i) {
            const size_t g = (size_t(round) + i) % groups().size();
            QProcess process;
            process.start(QString::fromStdString(self),
                          {QStringLiteral("--child"), QString::fromUtf8(groups()[g].name)});
            if (!process.waitForFinished(60000) || process.exitCode() != 0) {
                std::fprintf(stderr, "%s: %s\n", groups()[g].name,
                             process.readAllStandardError().constData());
                return 1;
            }
            double m = 0, r = 0;
            int n = 0;
            if (std::sscanf(process.readAllStandardOutput().constData(), "%lf %lf %d", &m, &r,
                            &n) != 3)
                return 1;
            ms[g].push_back(m);
            mib[g].push_back(r);
            count[g] = n;
        }
    }
    const double baseMs = median(ms[0]), baseMiB = median(mib[0]);
    std::printf("median of %d rounds   to the first event-loop turn   idle RSS   libraries\n",
                rounds);
    std::printf("%-16s %10.1f ms %22.1f MiB\n", groups()[0].name, baseMs, baseMiB);
    for (size_t g = 1; g < groups().size(); ++g) {
        std::printf("%-16s %+10.1f ms %+22.1f MiB %6d\n", groups()[g].name, median(ms[g]) - baseMs,
                    median(mib[g]) - baseMiB, count[g]);
    }
    return 0;
}
