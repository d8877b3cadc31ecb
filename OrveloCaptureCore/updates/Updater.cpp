#include "updates/Updater.h"

#include "BuildSettings.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"
#include "foundation/RunDetached.h"
#include "history/DesktopFileManager.h"
#include "updates/UpdateChannelController.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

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
    return QStringLiteral("The update has %1 bytes instead of the %2 announced.").arg(received).arg(expected);
}

QString writeFailedText(const QString &path)
{
    return QStringLiteral("Could not write the update to %1.").arg(path);
}

QString noneVerifiedText()
{
    return QStringLiteral("No update on the server could be verified. Please try again later.");
}

QString candidatePath(const QString &folder, int index)
{
    return QStringLiteral("%1/update-%2").arg(folder).arg(index);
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
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refused](const QUrl &target) {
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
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
    QObject::connect(replyPtr, &QNetworkReply::downloadProgress, replyPtr, [replyPtr, tooLarge](qint64 received, qint64) {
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
QCoro::Task<> downloadTo(QNetworkAccessManager *network, QUrl url, QString path, qint64 expected, qint64 limit)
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

} // namespace

Updater::Updater(Dependencies dependencies, QObject *parent) : QObject(parent), m_deps(std::move(dependencies))
{
    m_runningVersion = m_deps.runningVersion.value_or(QString::fromUtf8(BuildSettings::applicationVersion));
    m_runningBuild = m_deps.runningBuild.value_or(QString::fromUtf8(BuildSettings::buildNumber));
    QString origin = m_deps.feedOrigin.value_or(QString::fromUtf8(BuildSettings::updateFeedOrigin)).trimmed();
    while (origin.endsWith(u'/'))
        origin.chop(1);
    const QUrl originURL(origin, QUrl::StrictMode);
    const bool originValid = !origin.isEmpty() && originURL.isValid() && isAllowedAddress(originURL) &&
                             originURL.path().isEmpty() && !originURL.hasQuery() && !originURL.hasFragment() &&
                             originURL.userInfo().isEmpty();
    const auto key =
        UpdateSignature::publicKeyFromBase64(m_deps.publicKey.value_or(QString::fromUtf8(BuildSettings::updatePublicKey)));
    if (!key)
        qCWarning(lcUpdater) << "Updates are off: this build carries no valid Ed25519 public key";
    else if (!originValid)
        qCWarning(lcUpdater) << "Updates are off: this build's update server origin is not an https address";
    m_enabled = key && originValid;
    if (m_enabled) {
        m_publicKey = *key;
        m_origin = origin;
        qCInfo(lcUpdater).noquote() << "Updater initialised with feed" << currentFeedURL().toString();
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

QUrl Updater::currentFeedURL() const
{
    const bool preview = m_deps.channels && m_deps.channels->state().channel == UpdateChannel::preview;
    return feedURL(m_origin, preview);
}

bool Updater::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopback(url.host());
}

UpdaterPrompts &Updater::prompts()
{
    if (m_deps.prompts)
        return *m_deps.prompts;
    if (!m_ownPrompts)
        m_ownPrompts = makeUpdaterDialogs();
    return *m_ownPrompts;
}

QString Updater::temporaryFolder()
{
    if (!m_downloads || !m_downloads->isValid())
        m_downloads = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvelo-update-XXXXXX"));
    return m_downloads->isValid() ? m_downloads->path() : QString();
}

namespace {

QCoro::Task<> checkEvery(Clock &clock, std::stop_token stop, QPointer<Updater> updater)
{
    for (;;) {
        if (!updater)
            co_return;
        auto check = updater->check(false);
        co_await std::move(check);
        const std::chrono::milliseconds interval = Updater::checkInterval;
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await clock.sleep(interval, sleepStop);
        if (!elapsed || stop.stop_requested())
            co_return;
    }
}

} // namespace

void Updater::start()
{
    if (m_started || !m_enabled || !m_deps.clock)
        return;
    m_started = true;
    runDetached(checkEvery(*m_deps.clock, m_timer.get_token(), this), lcUpdater(), "The daily update check");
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
        prompts().failed(UpdaterTexts::checkFailedTitle(), error.isEmpty() ? noneVerifiedText() : error);
        return;
    }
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

    QNetworkAccessManager *network = self->m_deps.network;
    std::unique_ptr<QNetworkAccessManager> ownNetwork;
    if (!network) {
        ownNetwork = std::make_unique<QNetworkAccessManager>();
        network = ownNetwork.get();
    }
    const QUrl feed = self->currentFeedURL();
    const QByteArray publicKey = self->m_publicKey;
    const QString runningVersion = self->m_runningVersion;
    const QString runningBuild = self->m_runningBuild;
    const QString folder = self->temporaryFolder();

    Outcome outcome = Outcome::upToDate;
    QString error;
    std::optional<AppcastItem> offered;
    QString offeredFile;
    try {
        auto fetch = fetchFeed(network, feed);
        const QByteArray xml = co_await std::move(fetch);
        if (!self)
            co_return;
        std::vector<AppcastItem> candidates;
        for (AppcastItem &item : Appcast::parse(xml)) {
            if (Appcast::compareToRunning(item, runningVersion, runningBuild) > 0)
                candidates.push_back(std::move(item));
        }
        std::stable_sort(candidates.begin(), candidates.end(), [&](const AppcastItem &a, const AppcastItem &b) {
            return Appcast::compareToRunning(a, b.shortVersion, b.version) > 0;
        });
        if (!candidates.empty())
            outcome = Outcome::noneVerified;
        const int tries = std::min(int(candidates.size()), maxCandidates);
        for (int index = 0; index < tries; ++index) {
            const AppcastItem &item = candidates.at(size_t(index));
            const std::optional<QByteArray> signature = UpdateSignature::signatureFromBase64(item.signature);
            if (!signature || !isAllowedAddress(item.url) || item.length > maxUpdateBytes || folder.isEmpty()) {
                qCWarning(lcUpdater).noquote() << "Skipped update" << item.shortVersion
                                               << "from" << item.url.toDisplayString()
                                               << ": unusable address, size or signature";
                continue;
            }
            const QString path = candidatePath(folder, index);
            std::optional<QString> failure;
            try {
                auto download = downloadTo(network, item.url, path, item.length, maxUpdateBytes);
                co_await std::move(download);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            if (!self)
                co_return;
            if (failure) {
                qCWarning(lcUpdater).noquote() << "Download of update" << item.shortVersion << "failed:" << *failure;
                error = *failure;
                QFile::remove(path);
                continue;
            }
            const QByteArray signatureBytes = *signature;
            const auto verifyWork = [path, signatureBytes, publicKey] {
                return UpdateSignature::verifyFile(path, signatureBytes, publicKey);
            };
            auto verification = runOffThread(verifyWork);
            const bool verified = co_await std::move(verification);
            if (!self)
                co_return;
            if (!verified) {
                qCWarning(lcUpdater).noquote() << "Refused update" << item.shortVersion
                                               << ": its Ed25519 signature does not match this build's key";
                QFile::remove(path);
                continue;
            }
            offered = item;
            offeredFile = path;
            outcome = Outcome::offered;
            break;
        }
    } catch (const std::exception &e) {
        outcome = Outcome::noneVerified;
        error = QString::fromUtf8(e.what());
        qCWarning(lcUpdater).noquote() << "Update check failed:" << error;
    }
    if (!self)
        co_return;

    if (offered) {
        auto install = installOf(self, *offered, offeredFile);
        co_await std::move(install);
        if (!self)
            co_return;
    } else if (self->m_userWaiting) {
        self->report(outcome, error);
    }
    self->m_checking = false;
    self->m_userWaiting = false;
    Q_EMIT self->checkFinished();
}

QCoro::Task<> Updater::installOf(QPointer<Updater> self, AppcastItem item, QString verifiedFile)
{
    const std::optional<QString> appImage =
        UpdateInstaller::replaceableAppImage(self->m_deps.appImage.value_or(appImageVariable()));
    const UpdaterPrompts::Install install =
        appImage ? UpdaterPrompts::Install::replaceAppImage : UpdaterPrompts::Install::saveToDownloads;
    const bool accepted = self->prompts().offerUpdate(item, self->m_runningVersion, install);
    if (!self)
        co_return;
    if (!accepted) {
        QFile::remove(verifiedFile);
        co_return;
    }
    const QByteArray signature = UpdateSignature::signatureFromBase64(item.signature).value_or(QByteArray());
    const QByteArray publicKey = self->m_publicKey;
    std::optional<QString> failure;
    QString placed;
    if (appImage) {
        const QString target = *appImage;
        const std::function<void()> beforeReplace = self->m_deps.beforeReplace;
        const auto work = [verifiedFile, target, signature, publicKey, beforeReplace] {
            UpdateInstaller::replaceFile(verifiedFile, target, signature, publicKey, beforeReplace);
            return target;
        };
        try {
            auto replace = runOffThread(work);
            placed = co_await std::move(replace);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    } else {
        QString downloads = self->m_deps.downloadsFolder;
        if (downloads.isEmpty())
            downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const QString preferred = item.url.fileName();
        const QString fallback = fallbackFileName(item);
        const auto work = [verifiedFile, downloads, preferred, fallback] {
            return UpdateInstaller::saveCopy(verifiedFile, downloads, preferred, fallback);
        };
        try {
            auto save = runOffThread(work);
            placed = co_await std::move(save);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    QFile::remove(verifiedFile);
    if (!self)
        co_return;
    if (failure) {
        qCWarning(lcUpdater).noquote() << "Installing update" << item.shortVersion << "failed:" << *failure;
        self->prompts().failed(UpdaterTexts::installFailedTitle(), *failure);
        co_return;
    }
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
