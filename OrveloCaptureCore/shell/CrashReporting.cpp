#include "shell/CrashReporting.h"

#include "BuildSettings.h"
#include "settings/SettingsKeys.h"
#include "foundation/SerialExecutor.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcCrash, "com.orvelo.capture.CrashReporting")

namespace {

constexpr int requestTimeoutMs = 30 * 1000;
const QString tagFieldPrefix = QStringLiteral("tag.");
const QString releaseField = QStringLiteral("release");

using BeforeSend = std::function<std::optional<CrashEvent>(CrashEvent)>;

// The running client. Passes in flight hold it, so close() never pulls it from under
// them; they see `closed` after their next await.
struct Client
{
    QUrl endpoint;
    QString folder;
    BeforeSend beforeSend;
    QNetworkAccessManager *network = new QNetworkAccessManager;
    QPointer<QNetworkReply> inFlight;
    SerialExecutor passes;
    bool closed = false;

    // The last holder may be a pass resumed from inside the reply's finished signal.
    ~Client() { network->deleteLater(); }
};

std::shared_ptr<Client> &runningClient()
{
    static std::shared_ptr<Client> client;
    return client;
}

QStringList markerPaths(const QString &folder)
{
    QStringList paths;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (CrashHandler::isMarkerFileName(name))
            paths.append(dir.absoluteFilePath(name));
    }
    return paths;
}

void discardPendingReports(const QString &folder)
{
    for (const QString &path : markerPaths(folder))
        QFile::remove(path);
}

std::optional<CrashEvent> readEvent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > CrashHandler::maxMarkerBytes)
        return std::nullopt;
    const std::optional<CrashHandler::Marker> marker = CrashHandler::parseMarker(file.readAll());
    if (!marker)
        return std::nullopt;
    return CrashReporting::eventFromMarker(*marker);
}

// One line of backtrace_symbols_fd: "path(symbol+0xoffset)[0xaddress]" (glibc versions
// differ in a space before the bracket), where the path and the symbol may be missing.
CrashFrame frameFromBacktraceLine(const QString &line)
{
    CrashFrame frame;
    QString head = line.trimmed();
    const qsizetype bracket = head.lastIndexOf(u'[');
    if (bracket >= 0 && head.endsWith(u']')) {
        frame.instructionAddress = head.mid(bracket + 1, head.size() - bracket - 2);
        head = head.left(bracket).trimmed();
    }
    const qsizetype open = head.lastIndexOf(u'(');
    if (open >= 0 && head.endsWith(u')')) {
        const QString symbol = head.mid(open + 1, head.size() - open - 2);
        if (!symbol.isEmpty())
            frame.module = symbol;
        head.truncate(open);
    }
    if (!head.isEmpty())
        frame.fileName = head;
    return frame;
}

CrashStackTrace scrubbed(CrashStackTrace trace, const CrashScrubber &scrubber)
{
    for (CrashFrame &frame : trace.frames) {
        frame.fileName = scrubber.scrub(frame.fileName);
        frame.module = scrubber.scrub(frame.module);
        frame.package = scrubber.scrub(frame.package);
        frame.localVariables.reset();
    }
    return trace;
}

std::optional<CrashStackTrace> scrubbed(const std::optional<CrashStackTrace> &trace,
                                        const CrashScrubber &scrubber)
{
    if (!trace)
        return std::nullopt;
    return scrubbed(*trace, scrubber);
}

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

// Texts and arrays of texts stay, scrubbed; any other kind of value could carry data
// the scrubber cannot see into, so its entry goes.
QVariantMap scrubbedMechanismData(const QVariantMap &data, const CrashScrubber &scrubber)
{
    QVariantMap result;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QVariant &value = it.value();
        if (isText(value)) {
            result.insert(it.key(), scrubber.scrub(value.toString()));
        } else if (value.metaType().id() == QMetaType::QStringList) {
            QStringList texts = value.toStringList();
            for (QString &text : texts)
                text = scrubber.scrub(text);
            result.insert(it.key(), texts);
        } else if (value.metaType().id() == QMetaType::QVariantList) {
            QVariantList items = value.toList();
            if (!std::all_of(items.cbegin(), items.cend(), isText))
                continue;
            for (QVariant &item : items)
                item = scrubber.scrub(item.toString());
            result.insert(it.key(), items);
        }
    }
    return result;
}

QCoro::Task<bool> deliver(std::shared_ptr<Client> client, CrashEvent event)
{
    QNetworkRequest request(client->endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = client->network->post(request, event.toJson());
    client->inFlight = reply;
    co_await reply;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool delivered = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // Neither the endpoint nor the report is logged: the endpoint may carry a key.
    if (!delivered)
        qCInfo(lcCrash) << "Crash report not delivered; kept for the next start. Error"
                        << reply->error() << "status" << status;
    reply->deleteLater();
    co_return delivered;
}

QCoro::Task<CrashReporting::SendSummary> runPass(std::shared_ptr<Client> client)
{
    CrashReporting::SendSummary summary;
    // The GUI and the browser-extension host both start crash reporting; only one of
    // them may send a given marker.
    QLockFile lock(QDir(client->folder).absoluteFilePath(QStringLiteral("sending.lock")));
    lock.setStaleLockTime(std::chrono::minutes(10));
    if (!lock.tryLock(0))
        co_return summary;

    const QStringList paths = markerPaths(client->folder);
    for (const QString &path : paths) {
        if (client->closed)
            break;
        std::optional<CrashEvent> event = readEvent(path);
        std::optional<CrashEvent> ready;
        if (event)
            ready = client->beforeSend(std::move(*event));
        if (!ready) {
            QFile::remove(path);
            ++summary.dropped;
            continue;
        }
        const bool delivered = co_await deliver(client, std::move(*ready));
        if (!delivered)
            break; // the endpoint is out of reach; the rest waits as well
        QFile::remove(path);
        ++summary.sent;
    }
    summary.kept = int(paths.size()) - summary.sent - summary.dropped;
    co_return summary;
}

} // namespace

CrashReporting::Configuration CrashReporting::buildConfiguration()
{
    Configuration configuration;
    configuration.endpoint = QString::fromUtf8(BuildSettings::crashReportingEndpoint);
    configuration.release = releaseName(QString::fromUtf8(BuildSettings::bundleIdentifier),
                                        QString::fromUtf8(BuildSettings::applicationVersion),
                                        QString::fromUtf8(BuildSettings::buildNumber));
    configuration.pendingFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
        QStringLiteral("/com.orvelo.capture/crashes");
    return configuration;
}

QString CrashReporting::releaseName(const QString &bundleIdentifier, const QString &version,
                                    const QString &build)
{
    const auto orZero = [](const QString &part) { return part.isEmpty() ? QStringLiteral("0") : part; };
    const QString identifier =
        bundleIdentifier.isEmpty() ? QStringLiteral("com.orvelo.capture") : bundleIdentifier;
    return identifier + u'@' + orZero(version) + u'+' + orZero(build);
}

std::optional<QString> CrashReporting::configuredEndpoint(const QString &endpoint)
{
    const QString trimmed = endpoint.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> CrashReporting::configuredEndpoint()
{
    return configuredEndpoint(QString::fromUtf8(BuildSettings::crashReportingEndpoint));
}

bool CrashReporting::isAllowed(const UserDefaults &defaults)
{
    const QVariant value = defaults.object(SettingsKeys::crashReportsEnabled);
    return value.metaType().id() == QMetaType::Bool ? value.toBool() : true;
}

std::optional<QString> CrashReporting::nativeCrashValue(const std::optional<QString> &value,
                                                        const std::optional<QString> &type)
{
    if (!value)
        return std::nullopt;
    if (value->startsWith(QLatin1String("Exception ")) || value->startsWith(QLatin1String("Signal ")) ||
        value->contains(QLatin1String("Fatal error")) ||
        value->contains(QLatin1String("Precondition failed")) ||
        value->contains(QLatin1String("Assertion failed")))
        return value;
    if (type && !type->isEmpty())
        return type;
    return QStringLiteral("Native crash");
}

void CrashReporting::scrub(CrashEvent &event, const CrashScrubber &scrubber)
{
    event.user.reset();
    event.request.reset();
    event.serverName.reset();
    event.breadcrumbs.clear();
    event.extra.reset();

    for (QString &value : event.tags)
        value = scrubber.scrub(value);
    if (event.message)
        event.message = CrashMessage{scrubber.scrub(event.message->formatted), std::nullopt, {}};
    event.transaction = scrubber.scrub(event.transaction);
    if (event.contexts) {
        auto device = event.contexts->find(QStringLiteral("device"));
        if (device != event.contexts->end()) {
            device->remove(QStringLiteral("name"));
            device->remove(QStringLiteral("hostname"));
        }
        event.contexts->remove(QStringLiteral("culture"));
    }

    for (CrashException &exception : event.exceptions) {
        if (CrashMechanism *mechanism = exception.mechanism ? &*exception.mechanism : nullptr) {
            if (mechanism->type == QLatin1String("mach") || mechanism->type == QLatin1String("signal"))
                exception.value = nativeCrashValue(exception.value, exception.type);
            mechanism->description = scrubber.scrub(mechanism->description);
            mechanism->data = scrubbedMechanismData(mechanism->data, scrubber);
        }
        exception.value = scrubber.scrub(exception.value);
        exception.module = scrubber.scrub(exception.module);
        exception.stackTrace = scrubbed(exception.stackTrace, scrubber);
    }
    event.stackTrace = scrubbed(event.stackTrace, scrubber);
    for (CrashThread &thread : event.threads)
        thread.stackTrace = scrubbed(thread.stackTrace, scrubber);
    for (CrashDebugImage &image : event.debugImages)
        image.codeFile = scrubber.scrub(image.codeFile);
}

bool CrashReporting::startIfConfigured(const UserDefaults &defaults)
{
    return startIfConfigured(defaults, buildConfiguration());
}

bool CrashReporting::startIfConfigured(const UserDefaults &defaults,
                                       const Configuration &configuration)
{
    const std::optional<QString> endpoint = configuredEndpoint(configuration.endpoint);
    if (!isAllowed(defaults)) {
        // Reports of crashes from before the user said no are never to be sent.
        if (endpoint && !runningClient())
            discardPendingReports(configuration.pendingFolder);
        return false;
    }
    if (!endpoint || runningClient())
        return false;

    QMap<QString, QString> fields;
    fields.insert(releaseField, configuration.release);
    for (auto it = configuration.tags.cbegin(); it != configuration.tags.cend(); ++it)
        fields.insert(tagFieldPrefix + it.key(), it.value());
    if (!CrashHandler::install(configuration.pendingFolder, fields)) {
        qCWarning(lcCrash) << "Crash reporting not started: the crash handler could not be installed";
        return false;
    }

    auto client = std::make_shared<Client>();
    client->endpoint = QUrl(*endpoint);
    client->folder = configuration.pendingFolder;
    // Names are read now: a later change of the computer's name is seen at the next start.
    client->beforeSend = [&defaults, scrubber = CrashScrubber::forThisComputer()](
                             CrashEvent event) -> std::optional<CrashEvent> {
        if (!isAllowed(defaults))
            return std::nullopt;
        scrub(event, scrubber);
        return event;
    };
    runningClient() = client;
    qCInfo(lcCrash) << "Crash reporting started";

    sendPendingReports(); // runs on by itself; its result is only of interest to tests
    return true;
}

bool CrashReporting::isRunning()
{
    return runningClient() != nullptr;
}

void CrashReporting::close()
{
    const std::shared_ptr<Client> client = std::exchange(runningClient(), nullptr);
    if (!client)
        return;
    CrashHandler::uninstall();
    client->closed = true;
    if (client->inFlight)
        client->inFlight->abort();
    qCInfo(lcCrash) << "Crash reporting closed";
}

QCoro::Task<CrashReporting::SendSummary> CrashReporting::sendPendingReports()
{
    const std::shared_ptr<Client> client = runningClient();
    if (!client)
        co_return SendSummary{};
    // Not folded into the co_await: GCC 12 destroys a capturing lambda temporary of a
    // co_await expression twice, which released the client early.
    QCoro::Task<SendSummary> pass = client->passes.run([client] { return runPass(client); });
    co_return co_await std::move(pass);
}

CrashEvent CrashReporting::eventFromMarker(const CrashHandler::Marker &marker)
{
    CrashEvent event;
    event.eventId = QUuid::createUuid().toString(QUuid::Id128);
    event.timestamp = marker.time.value_or(QDateTime::currentDateTimeUtc());
    if (marker.fields.contains(releaseField))
        event.release = marker.fields.value(releaseField);
    event.environment = QStringLiteral("production");
    for (auto it = marker.fields.cbegin(); it != marker.fields.cend(); ++it) {
        if (it.key().startsWith(tagFieldPrefix))
            event.tags.insert(it.key().mid(tagFieldPrefix.size()), it.value());
    }
    event.contexts = QMap<QString, QVariantMap>{
        {QStringLiteral("os"),
         {{QStringLiteral("name"), QSysInfo::kernelType()},
          {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()},
          {QStringLiteral("distribution"), QSysInfo::prettyProductName()}}},
        {QStringLiteral("device"), {{QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()}}},
    };

    CrashException exception;
    exception.type = marker.signalName;
    exception.value = QStringLiteral("Signal %1 (%2)").arg(QString::number(marker.signalNumber), marker.signalName);
    exception.mechanism = CrashMechanism{
        QStringLiteral("signal"),
        QStringLiteral("The process received the fatal signal %1.").arg(marker.signalName),
        {{QStringLiteral("signal_name"), marker.signalName}}};
    event.exceptions.append(exception);

    CrashThread thread;
    thread.id = marker.threadId;
    thread.crashed = true;
    CrashStackTrace trace;
    QStringList files;
    for (const QString &line : marker.backtrace) {
        const CrashFrame frame = frameFromBacktraceLine(line);
        trace.frames.append(frame);
        if (frame.fileName && !files.contains(*frame.fileName))
            files.append(*frame.fileName);
    }
    thread.stackTrace = trace;
    event.threads.append(thread);
    for (const QString &file : std::as_const(files))
        event.debugImages.append({QStringLiteral("elf"), file, std::nullopt});
    return event;
}
