#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Catches the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP) and
// leaves a crash marker "<folder>/pending-<pid>.crash" behind before the process dies
// of the signal as it would have without us. The handler runs on an alternate stack
// and uses only async-signal-safe calls; everything it needs (marker path, fixed
// header, a warmed-up backtrace()) is prepared by install().
//
// Marker format, one item per line:
//   orvelo-crash-marker 1
//   <key>=<value>             the fields given to install(), then signal,
//                             signal_name, time (Unix seconds) and thread
//   backtrace:
//   <one line per frame>      "path(symbol+0xoffset)[0xaddress]"
//
// install() and uninstall() belong to one thread (the main thread); the alternate
// stack serves that thread, whose stack overflows would otherwise go unreported.
class CrashHandler
{
public:
    struct Marker
    {
        int signalNumber = 0;
        QString signalName;
        std::optional<QDateTime> time;
        std::optional<qint64> threadId;
        QMap<QString, QString> fields; // the fields given to install()
        QStringList backtrace;
    };

    // Largest marker the reader accepts; a real one is a few kilobytes.
    static constexpr qint64 maxMarkerBytes = 1024 * 1024;

    // Installs the handlers, creating `folder` when missing. `fields` are written into
    // every marker; keys must not contain "=" and line breaks in values become spaces.
    // False when already installed or the folder cannot be created.
    static bool install(const QString &folder, const QMap<QString, QString> &fields);
    // Puts back the signal actions and alternate stack that were there before install().
    static void uninstall();
    static bool isInstalled();

    // This process's marker path while installed, else empty.
    static QString markerPath();

    // Writes this process's marker as the handler does for `signalNumber`, without
    // ending the process. Async-signal-safe. False when not installed or the file
    // cannot be written.
    static bool writeMarker(int signalNumber) noexcept;

    // "SIGABRT" for SIGABRT and the other handled signals; "SIG<n>" otherwise.
    static QString signalName(int signalNumber);

    // Whether `fileName` names a marker ("pending-<pid>.crash").
    static bool isMarkerFileName(const QString &fileName);
    // The marker's content, or absent when it is not a marker or holds no signal.
    static std::optional<Marker> parseMarker(const QByteArray &content);
};
