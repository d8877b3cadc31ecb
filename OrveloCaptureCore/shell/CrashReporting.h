#pragma once

#include "shell/CrashEvent.h"
#include "shell/CrashScrubber.h"
#include "platform/CrashHandler.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class UserDefaults;

// Crash reports, sent only when the build names a collection endpoint and the user
// has not switched them off. A fatal signal leaves a marker (platform/CrashHandler);
// the next start turns each marker into a CrashEvent, passes it through the
// before-send hook (consent re-read, every field scrubbed on this computer) and posts
// it as JSON to the endpoint.
//
// Type-level operations only; the running client is the one piece of state. Start,
// close and send on the main thread.
class CrashReporting
{
public:
    CrashReporting() = delete;

    struct Configuration
    {
        QString endpoint; // as configured; trimmed when used
        QString release;
        QString pendingFolder; // where crash markers wait for the next start
        // Attached to every report of this run; scrubbed like every other text.
        QMap<QString, QString> tags;
    };

    struct SendSummary
    {
        int sent = 0;
        int dropped = 0; // refused by the before-send hook, or not a readable marker
        int kept = 0;    // left for the next start
    };

    // The build's endpoint and release, with markers under the user's cache folder.
    static Configuration buildConfiguration();
    // "<bundle id>@<version>+<build>"; "com.orvelo.capture" and "0" stand in for empty parts.
    static QString releaseName(const QString &bundleIdentifier, const QString &version,
                               const QString &build);

    // The endpoint trimmed of white space and line breaks; absent when nothing is left.
    static std::optional<QString> configuredEndpoint(const QString &endpoint);
    static std::optional<QString> configuredEndpoint();
    // Consent: "crash_reports_enabled" when it holds a Boolean, else true.
    static bool isAllowed(const UserDefaults &defaults);

    // The before-send rewrite of one event.
    static void scrub(CrashEvent &event, const CrashScrubber &scrubber);
    // The exception value kept for a native crash.
    static std::optional<QString> nativeCrashValue(const std::optional<QString> &value,
                                                   const std::optional<QString> &type);

    // Starts the client when consent is given, an endpoint is configured and no client
    // runs; then sends the reports left by earlier crashes. With consent off, those
    // reports are deleted unsent. `defaults` must outlive the client. True when started.
    static bool startIfConfigured(const UserDefaults &defaults);
    static bool startIfConfigured(const UserDefaults &defaults, const Configuration &configuration);
    static bool isRunning();
    // Removes the crash handler and stops sending (a delivery under way is cancelled
    // and its marker kept).
    static void close();

    // Sends the pending reports after any pass under way has finished. Nothing when
    // the client is not running, or when another process of the application is
    // sending them right now.
    static QCoro::Task<SendSummary> sendPendingReports();

    // The report a marker becomes, before the before-send hook.
    static CrashEvent eventFromMarker(const CrashHandler::Marker &marker);
};
