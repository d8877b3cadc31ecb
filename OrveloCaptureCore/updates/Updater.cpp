#include "updates/Updater.h"

#include "BuildSettings.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "foundation/RunDetached.h"
#include "history/DesktopFileManager.h"
#include "platform/UserDefaults.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcUpdater, "com.orvelo.capture.Updater")

namespace {

constexpr int transferTimeoutMs = 60'000;

class UpdateError : public OrveloError
{
public:
    using OrveloError::OrveloError;
};

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// Texts built outside the coroutines (GCC 12 and QStringLiteral in coroutine bodies).
QString refusedRedirectText(const QUrl &target)
{
    return QStringLiteral("The update server redirected to an address that is not allowed: %1")
        .arg(target.toDisplayString());
}

QString tooLargeText()
{
    return QStringLiteral("The update server sent more than it announced.");
}

QString statusText(int status)
{
    return QStringLiteral("The update server answered with status %1.").arg(status);
}

QString sizeMismatchText(qint64 expected, qint64 received)
{
    return QStringLiteral("The update has %1 bytes instead of the %2 announced.")
        .arg(received)
        .arg(expected);
}

QString writeFailedText(const QString &path)
{
    return QStringLiteral("Could not write the update to %1.").arg(path);
}

QString noneVerifiedText()
{
    return QStringLiteral("No update on the server could be verified. Please try again later.");
}

QString refusedText(const AppcastItem &item, const QString &reason)
{
    return QStringLiteral("Orvelo Desktop %1 was refused: %2.").arg(item.shortVersion, reason);
}

QString notNewerText(const ReleaseStatement &statement, const QString &runningVersion)
{
    return QStringLiteral("it is signed as version %1, which is not newer than the running %2")
        .arg(statement.shortVersion, runningVersion);
}

QString relabelledText(const AppcastItem &item, const ReleaseStatement &statement)
{
    return QStringLiteral(
               "the feed labels it %1 (build %2) but it is signed as version %3 (build %4)")
        .arg(item.shortVersion, item.version, statement.shortVersion, statement.version);
}

QString folderFailedText(const QString &folder)
{
    return QStringLiteral("Could not create the folder %1.").arg(folder);
}

QString partialPath(const QString &path)
{
    return path + QStringLiteral(".part");
}

// Whether the signed release is above the running version: the short version first,
// then the build.
bool isNewerThanRunning(const ReleaseStatement &statement, const QString &runningVersion,
                        const QString &runningBuild)
{
    if (const int order = Appcast::compareVersions(statement.shortVersion, runningVersion))
        return order > 0;
    return Appcast::compareVersions(statement.version, runningBuild) > 0;
}

// Leaves only `keep` in the kept folder: one waiting update at a time.
void removeAllBut(const QString &folder, const QString &keep)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != keep)
            dir.remove(name);
    }
}

QString fallbackFileName(const AppcastItem &item)
{
    return QStringLiteral("OrveloDesktop-%1").arg(item.shortVersion);
}

QString appImageVariable()
{
    return qEnvironmentVariable("APPIMAGE");
}

bool isLoopback(const QString &host)
{
    QString address = host;
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    const QHostAddress parsed(address);
    return !parsed.isNull() && parsed.isLoopback();
}

// Redirects are followed only to allowed addresses, and never from https to http.
void guardRedirects(QNetworkReply *reply, const std::shared_ptr<std::optional<QUrl>> &refused)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, refused](const QUrl &target) {
                         const bool downgrade = reply->url().scheme() == QLatin1String("https") &&
                                                target.scheme() != QLatin1String("https");
                         if (Updater::isAllowedAddress(target) && !downgrade) {
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         *refused = target;
                         reply->abort();
                     });
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

void throwUnlessAnswered(QNetworkReply &reply, const std::optional<QUrl> &refused, bool tooLarge)
{
    if (refused)
        throw UpdateError(refusedRedirectText(*refused));
    if (tooLarge)
        throw UpdateError(tooLargeText());
    if (reply.error() != QNetworkReply::NoError)
        throw UpdateError(reply.errorString());
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw UpdateError(statusText(status));
}

QCoro::Task<QByteArray> fetchFeed(QNetworkAccessManager *network, QUrl url)
{
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(requestFor(url)));
    QNetworkReply *const replyPtr = reply.get();
    auto refused = std::make_shared<std::optional<QUrl>>();
    auto tooLarge = std::make_shared<bool>(false);
    guardRedirects(replyPtr, refused);
    QObject::connect(replyPtr, &QNetworkReply::downloadProgress, replyPtr,
                     [replyPtr, tooLarge](qint64 received, qint64) {
                         if (received > Appcast::maxFeedBytes && !*tooLarge) {
                             *tooLarge = true;
                             replyPtr->abort();
                         }
                     });
    co_await replyPtr;
    throwUnlessAnswered(*replyPtr, *refused, *tooLarge);
    co_return replyPtr->readAll();
}

// Streams the answer into `path`, never more than `limit` bytes; with a declared
// `expected` size the file must have exactly that many.
QCoro::Task<> downloadTo(QNetworkAccessManager *network, QUrl url, QString path, qint64 expected,
                         qint64 limit)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateError(writeFailedText(path));
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(requestFor(url)));
    QNetworkReply *const replyPtr = reply.get();
    auto refused = std::make_shared<std::optional<QUrl>>();
    auto tooLarge = std::make_shared<bool>(false);
    auto writeFailed = std::make_shared<bool>(false);
    auto written = std::make_shared<qint64>(0);
    guardRedirects(replyPtr, refused);
    const auto drain = [replyPtr, file, tooLarge, writeFailed, written, limit] {
        if (*tooLarge || *writeFailed)
            return;
        const QByteArray chunk = replyPtr->readAll();
        if (*written + chunk.size() > limit) {
            *tooLarge = true;
            replyPtr->abort();
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            replyPtr->abort();
            return;
        }
        *written += chunk.size();
    };
    QObject::connect(replyPtr, &QNetworkReply::readyRead, replyPtr, drain);
    co_await replyPtr;
    drain();
    if (*writeFailed || !file->flush())
        throw UpdateError(writeFailedText(path));
    throwUnlessAnswered(*replyPtr, *refused, *tooLarge);
    file->close();
    if (expected >= 0 && *written != expected)
        throw UpdateError(sizeMismatchText(expected, *written));
}

// `step` begins the log line: "Downloading", "Installing".
void reportInstallFailure(UpdaterPrompts &prompts, const char *step, const AppcastItem &item,
                          const QString &failure)
{
    qCWarning(lcUpdater).noquote() << step << "update" << item.shortVersion << "failed:" << failure;
    prompts.failed(UpdaterTexts::installFailedTitle(), failure);
}

} // namespace

Updater::Updater(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    m_runningVersion =
        m_deps.runningVersion.value_or(QString::fromUtf8(BuildSettings::applicationVersion));
    m_runningBuild = m_deps.runningBuild.value_or(QString::fromUtf8(BuildSettings::buildNumber));
    QString origin =
        m_deps.feedOrigin.value_or(QString::fromUtf8(BuildSettings::updateFeedOrigin)).trimmed();
    while (origin.endsWith(u'/'))
        origin.chop(1);
    const QUrl originURL(origin, QUrl::StrictMode);
    const bool originValid = !origin.isEmpty() && originURL.isValid() &&
                             isAllowedAddress(originURL) && originURL.path().isEmpty() &&
                             !originURL.hasQuery() && !originURL.hasFragment() &&
                             originURL.userInfo().isEmpty();
    const auto key = UpdateSignature::publicKeyFromBase64(
        m_deps.publicKey.value_or(QString::fromUtf8(BuildSettings::updatePublicKey)));
    if (!key)
        qCWarning(lcUpdater) << "Updates are off: this build carries no valid Ed25519 public key";
    else if (!originValid)
        qCWarning(lcUpdater)
            << "Updates are off: this build's update server origin is not an https address";
    m_enabled = key && originValid;
    if (m_enabled) {
        m_publicKey = *key;
        m_origin = origin;
        qCInfo(lcUpdater).noquote()
            << "Updater initialised with feed" << currentFeedURL().toString();
    }
    if (m_deps.defaults) {
        const qint64 seconds = m_deps.defaults->integer(lastCheckKey);
        if (seconds > 0)
            m_lastCheck = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QString channel = m_deps.defaults->string(lastCheckChannelKey).value_or(QString());
        if (channel == rawValue(UpdateChannel::stable))
            m_lastChannel = UpdateChannel::stable;
        else if (channel == rawValue(UpdateChannel::preview))
            m_lastChannel = UpdateChannel::preview;
    }
}

Updater::~Updater()
{
    m_timer.request_stop();
}

QUrl Updater::feedURL(const QString &origin, bool preview)
{
    QString base = origin;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + (preview ? QStringLiteral("/downloads/appcast.xml?channel=preview")
                                : QStringLiteral("/downloads/appcast.xml")));
}

UpdateChannel Updater::currentChannel() const
{
    return m_deps.channels ? m_deps.channels->state().channel : UpdateChannel::stable;
}

QUrl Updater::currentFeedURL() const
{
    return feedURL(m_origin, currentChannel() == UpdateChannel::preview);
}

bool Updater::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

QString Updater::keptFolder() const
{
    if (!m_deps.keptFolder.isEmpty())
        return m_deps.keptFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/com.orvelo.capture/updates");
}

UpdaterPrompts &Updater::prompts()
{
    if (m_deps.prompts)
        return *m_deps.prompts;
    if (!m_ownPrompts)
        m_ownPrompts = makeUpdaterDialogs();
    return *m_ownPrompts;
}

QNetworkAccessManager *Updater::network()
{
    if (m_deps.network)
        return m_deps.network;
    if (!m_ownNetwork)
        m_ownNetwork = std::make_unique<QNetworkAccessManager>();
    return m_ownNetwork.get();
}

void Updater::noteCheck(UpdateChannel channel)
{
    m_lastCheck = m_deps.clock ? m_deps.clock->now() : QDateTime::currentDateTimeUtc();
    m_lastChannel = channel;
    if (m_deps.defaults) {
        m_deps.defaults->set(lastCheckKey, qlonglong(m_lastCheck.toSecsSinceEpoch()));
        m_deps.defaults->set(lastCheckChannelKey, rawValue(channel));
    }
}

std::chrono::milliseconds Updater::untilNextCheck() const
{
    if (!m_lastCheck.isValid() || !m_lastChannel || *m_lastChannel != currentChannel() ||
        !m_deps.clock)
        return std::chrono::milliseconds(0);
    const qint64 elapsed = m_lastCheck.msecsTo(m_deps.clock->now());
    // A wall clock set back before the last check counts as due.
    if (elapsed < 0 || elapsed >= checkInterval.count())
        return std::chrono::milliseconds(0);
    return checkInterval - std::chrono::milliseconds(elapsed);
}

QCoro::Task<> Updater::automaticChecks(Clock &clock, std::stop_token stop, QPointer<Updater> self)
{
    for (;;) {
        if (!self)
            co_return;
        std::chrono::milliseconds wait = self->untilNextCheck();
        if (wait.count() == 0) {
            auto check = self->check(false);
            co_await std::move(check);
            if (!self)
                co_return;
            // Still due (a check was already running, say): try again a little later.
            wait = self->untilNextCheck();
            if (wait.count() == 0)
                wait = firstCheckTimeout;
        }
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await clock.sleep(wait, sleepStop);
        if (!elapsed || stop.stop_requested())
            co_return;
    }
}

void Updater::beginAutomaticChecks()
{
    if (m_automatic)
        return;
    m_automatic = true;
    runDetached(automaticChecks(*m_deps.clock, m_timer.get_token(), this), lcUpdater(),
                "The daily update check");
}

namespace {

QCoro::Task<> beginAfter(Clock &clock, std::chrono::milliseconds delay, std::stop_token stop,
                         std::function<void()> begin)
{
    const bool elapsed = co_await clock.sleep(delay, stop);
    if (elapsed && !stop.stop_requested())
        begin();
}

} // namespace

void Updater::start()
{
    if (m_started || !m_enabled || !m_deps.clock)
        return;
    m_started = true;
    UpdateChannelController *channels = m_deps.channels;
    if (!channels) {
        beginAutomaticChecks();
        return;
    }
    // Another feed is read at once; before the first check the schedule sees to it.
    connect(channels, &UpdateChannelController::stateChanged, this,
            [this](const UpdateChannelState &state) {
                if (!m_automatic || !m_lastChannel || state.channel == *m_lastChannel)
                    return;
                // A check under way read the old feed: the new one is read when it ends.
                if (m_checking)
                    m_channelChanged = true;
                else
                    runDetached(check(false), lcUpdater(), "The update check of a new channel");
            });
    if (channels->hasRefreshed()) {
        beginAutomaticChecks();
        return;
    }
    // The first check waits for the channel, so a preview user reads the preview feed.
    connect(channels, &UpdateChannelController::refreshEnded, this, &Updater::beginAutomaticChecks);
    QPointer<Updater> self(this);
    runDetached(beginAfter(*m_deps.clock, firstCheckTimeout, m_timer.get_token(),
                           [self] {
                               if (self)
                                   self->beginAutomaticChecks();
                           }),
                lcUpdater(), "The first update check");
}

void Updater::checkForUpdates()
{
    qCInfo(lcUpdater) << "Manual update check requested";
    if (m_deps.activate)
        m_deps.activate();
    runDetached(check(true), lcUpdater(), "The update check");
}

QCoro::Task<> Updater::check(bool userInitiated)
{
    return checkOf(this, userInitiated);
}

void Updater::report(Outcome outcome, const QString &error)
{
    switch (outcome) {
    case Outcome::offered:
        return;
    case Outcome::upToDate:
        prompts().upToDate(m_runningVersion);
        return;
    case Outcome::noneVerified:
        prompts().failed(UpdaterTexts::checkFailedTitle(),
                         error.isEmpty() ? noneVerifiedText() : error);
        return;
    }
}

std::optional<QString> Updater::refusal(const AppcastItem &item, ReleaseStatement &statement) const
{
    if (!isAllowedAddress(item.url))
        return QStringLiteral("its address %1 is not an https address")
            .arg(item.url.toDisplayString());
    if (item.length > maxUpdateBytes)
        return QStringLiteral("it is larger than %1 bytes").arg(maxUpdateBytes);
    if (!UpdateSignature::signatureFromBase64(item.signature))
        return QStringLiteral("its file signature is not an Ed25519 signature");
    QString whyNot;
    const std::optional<ReleaseStatement> signedRelease =
        ReleaseStatement::verified(item.release, item.releaseSignature, m_publicKey, &whyNot);
    if (!signedRelease)
        return whyNot;
    if (!isNewerThanRunning(*signedRelease, m_runningVersion, m_runningBuild))
        return notNewerText(*signedRelease, m_runningVersion);
    if (Appcast::compareVersions(signedRelease->shortVersion, item.shortVersion) != 0 ||
        Appcast::compareVersions(signedRelease->version, item.version) != 0)
        return relabelledText(item, *signedRelease);
    if (signedRelease->length > maxUpdateBytes)
        return QStringLiteral("it is larger than %1 bytes").arg(maxUpdateBytes);
    statement = *signedRelease;
    return std::nullopt;
}

QCoro::Task<> Updater::checkOf(QPointer<Updater> self, bool userInitiated)
{
    if (!self->m_enabled) {
        if (userInitiated)
            self->prompts().cannotCheck();
        co_return;
    }
    if (self->m_checking) {
        // The running check shows its outcome to the user who asked meanwhile.
        if (userInitiated)
            self->m_userWaiting = true;
        co_return;
    }
    self->m_checking = true;
    self->m_userWaiting = userInitiated;

    QNetworkAccessManager *network = self->network();
    const UpdateChannel channel = self->currentChannel();
    const QUrl feed = feedURL(self->m_origin, channel == UpdateChannel::preview);
    self->noteCheck(channel);

    Outcome outcome = Outcome::upToDate;
    QString error;
    std::optional<AppcastItem> offered;
    ReleaseStatement statement;
    try {
        auto fetch = fetchFeed(network, feed);
        const QByteArray xml = co_await std::move(fetch);
        if (!self)
            co_return;
        std::vector<AppcastItem> candidates;
        for (AppcastItem &item : Appcast::parse(xml)) {
            if (Appcast::compareToRunning(item, self->m_runningVersion, self->m_runningBuild) > 0)
                candidates.push_back(std::move(item));
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const AppcastItem &a, const AppcastItem &b) {
                             return Appcast::compareToRunning(a, b.shortVersion, b.version) > 0;
                         });
        if (!candidates.empty())
            outcome = Outcome::noneVerified;
        const int tries = std::min(int(candidates.size()), maxCandidates);
        for (int index = 0; index < tries; ++index) {
            const AppcastItem &item = candidates.at(size_t(index));
            if (const std::optional<QString> reason = self->refusal(item, statement)) {
                qCWarning(lcUpdater).noquote() << "Refused update" << item.shortVersion << "from"
                                               << item.url.toDisplayString() << ":" << *reason;
                error = refusedText(item, *reason);
                continue;
            }
            offered = item;
            outcome = Outcome::offered;
            break;
        }
        // A kept download the feed no longer offers (installed some other way, or
        // superseded) would only take up disk space.
        removeAllBut(self->keptFolder(), offered ? statement.sha256Hex() : QString());
    } catch (const std::exception &e) {
        outcome = Outcome::noneVerified;
        error = QString::fromUtf8(e.what());
        qCWarning(lcUpdater).noquote() << "Update check failed:" << error;
    }
    if (!self)
        co_return;

    if (offered) {
        auto install = installOf(self, *offered, statement);
        co_await std::move(install);
        if (!self)
            co_return;
    } else if (self->m_userWaiting) {
        self->report(outcome, error);
    }
    self->m_checking = false;
    self->m_userWaiting = false;
    const bool readAgain =
        std::exchange(self->m_channelChanged, false) && self->currentChannel() != channel;
    Q_EMIT self->checkFinished();
    if (self && readAgain)
        runDetached(self->check(false), lcUpdater(), "The update check of a new channel");
}

QCoro::Task<QString> Updater::verifiedFileOf(QPointer<Updater> self, AppcastItem item,
                                             ReleaseStatement statement)
{
    const QString folder = self->keptFolder();
    if (!QDir().mkpath(folder))
        throw UpdateError(folderFailedText(folder));
    const QString name = statement.sha256Hex();
    const QString path = QDir(folder).filePath(name);
    const QByteArray fileSignature =
        UpdateSignature::signatureFromBase64(item.signature).value_or(QByteArray());
    const QByteArray publicKey = self->m_publicKey;
    const auto mismatchOf = [statement, fileSignature, publicKey](const QString &file) {
        return [file, statement, fileSignature, publicKey] {
            return ReleaseFiles::mismatch(file, statement, fileSignature, publicKey);
        };
    };

    if (QFileInfo(path).isFile()) {
        auto check = runOffThread(mismatchOf(path));
        const std::optional<QString> kept = co_await std::move(check);
        if (!self)
            throw UpdateError(noneVerifiedText());
        if (!kept) {
            qCInfo(lcUpdater).noquote()
                << "Update" << statement.shortVersion << "was downloaded and verified before";
            co_return path;
        }
        QFile::remove(path);
    }

    const QString partial = partialPath(path);
    const qint64 expected = statement.length >= 0 ? statement.length : item.length;
    try {
        auto download = downloadTo(self->network(), item.url, partial, expected, maxUpdateBytes);
        co_await std::move(download);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    auto check = runOffThread(mismatchOf(partial));
    const std::optional<QString> mismatch = co_await std::move(check);
    if (mismatch) {
        QFile::remove(partial);
        qCWarning(lcUpdater).noquote()
            << "Refused download of update" << item.shortVersion << ":" << *mismatch;
        throw UpdateError(refusedText(item, *mismatch));
    }
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw UpdateError(writeFailedText(path));
    }
    removeAllBut(folder, name);
    co_return path;
}

QCoro::Task<> Updater::installOf(QPointer<Updater> self, AppcastItem item,
                                 ReleaseStatement statement)
{
    const std::optional<QString> appImage =
        UpdateInstaller::replaceableAppImage(self->m_deps.appImage.value_or(appImageVariable()));
    const UpdaterPrompts::Install install = appImage ? UpdaterPrompts::Install::replaceAppImage
                                                     : UpdaterPrompts::Install::saveToDownloads;
    const bool accepted = self->prompts().offerUpdate(item, self->m_runningVersion, install);
    if (!self)
        co_return;
    if (!accepted) {
        qCInfo(lcUpdater).noquote() << "Update" << item.shortVersion << "put off until later";
        co_return;
    }

    QString verifiedFile;
    std::optional<QString> failure;
    try {
        auto obtain = verifiedFileOf(self, item, statement);
        verifiedFile = co_await std::move(obtain);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        reportInstallFailure(self->prompts(), "Downloading", item, *failure);
        co_return;
    }

    const QByteArray signature =
        UpdateSignature::signatureFromBase64(item.signature).value_or(QByteArray());
    const QByteArray publicKey = self->m_publicKey;
    // Replacing the AppImage or saving a copy: either reads and writes files off the GUI
    // thread and gives the path it placed.
    std::function<QString()> work;
    if (appImage) {
        const QString target = *appImage;
        const std::function<void()> beforeReplace = self->m_deps.beforeReplace;
        work = [verifiedFile, target, signature, publicKey, beforeReplace] {
            UpdateInstaller::replaceFile(verifiedFile, target, signature, publicKey, beforeReplace);
            return target;
        };
    } else {
        QString downloads = self->m_deps.downloadsFolder;
        if (downloads.isEmpty())
            downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const QString preferred = item.url.fileName();
        const QString fallback = fallbackFileName(item);
        work = [verifiedFile, downloads, preferred, fallback] {
            return UpdateInstaller::saveCopy(verifiedFile, downloads, preferred, fallback);
        };
    }
    QString placed;
    try {
        auto place = runOffThread(work);
        placed = co_await std::move(place);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        // The verified file stays for the next try: accepting again installs it without
        // a second download.
        reportInstallFailure(self->prompts(), "Installing", item, *failure);
        co_return;
    }
    QFile::remove(verifiedFile);
    if (appImage) {
        qCInfo(lcUpdater).noquote() << "Replaced" << placed << "with version" << item.shortVersion;
        const bool restart = self->prompts().offerRestart(item.shortVersion);
        if (self && restart && self->m_deps.restart)
            self->m_deps.restart(placed);
        co_return;
    }
    qCInfo(lcUpdater).noquote() << "Saved update" << item.shortVersion << "as" << placed;
    if (self->m_deps.revealFile)
        self->m_deps.revealFile(placed);
    else
        DesktopFileManager::revealFile(placed);
}
