#pragma once

// What the benchmarks share: a throw-away home with the settings store over it, the
// process's memory figures, and ways to wait for the event loop.

#include "foundation/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "ui/FontRegistrar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// A memory figure of the process from /proc/self/status, in MiB: "VmHWM" (peak
// resident) or "VmRSS" (resident now).
inline double memoryMiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

inline double peakResidentMiB()
{
    return memoryMiB("VmHWM");
}

// Lets the next peak be measured on its own (Linux: "5" resets VmHWM to VmRSS).
inline void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs the event loop until the task has finished.
template<typename T>
void waitForTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

inline void spinUntil(const std::function<bool()> &condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A temporary home (HOME and the XDG folders point into it) with the settings store
// as the application makes it, over a keyring that holds nothing; captures are saved
// in its "Captures" folder.
struct BenchHome
{
    class NoSecrets final : public SecretStore
    {
    public:
        Lookup lookup(const QString &, const QString &) override { return {}; }
        void store(const QString &, const QString &, const QString &, const QString &) override {}
        void remove(const QString &, const QString &) override {}
    };

    BenchHome()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        defaults = std::make_unique<UserDefaults>(home.path() + QStringLiteral("/.config/defaults.plist"));
        keychain = std::make_unique<KeychainStore>(secrets);
        settings = std::make_unique<SettingsStore>(*defaults, *keychain, center);
        settings->setCaptureSaveLocation(home.path() + QStringLiteral("/Captures"));
    }

    QTemporaryDir home;
    NoSecrets secrets;
    NotificationCenter center;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeychainStore> keychain;
    std::unique_ptr<SettingsStore> settings;
};

// The main of a benchmark that shows widgets: offscreen unless a display is given, the
// bundled fonts registered, `prepare` run before any clock starts (it answers a line
// that says what was made).
template<typename Prepare>
int runWidgetBenchmarks(int argc, char **argv, Prepare prepare)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontRegistrar::registerAll();
    benchmark::Initialize(&argc, argv);
    QElapsedTimer setup;
    setup.start();
    const QString made = prepare();
    fprintf(stderr, "%s ready in %.1f s; peak RSS so far %.1f MiB\n", qPrintable(made),
            setup.elapsed() / 1000.0, peakResidentMiB());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
