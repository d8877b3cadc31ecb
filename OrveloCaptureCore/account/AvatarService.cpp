#include "account/AvatarService.h"

#include "settings/AccountNotifications.h"
#include "account/ServerRequest.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "api/UserFacingMessage.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcAvatar, "com.orvelo.capture.Avatar")

namespace {

constexpr int avatarTimeoutMs = 60'000;

QImage decodedImage(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

} // namespace

AvatarService::AvatarService(SettingsStore &settings, NotificationCenter &notifications,
                             QNetworkAccessManager *network, QString cacheFile, QObject *parent)
    : QObject(parent), m_settings(settings), m_notifications(notifications),
      m_network(sharedNetwork(network)),
      m_cacheFile(cacheFile.isEmpty() ? defaultCacheFile() : std::move(cacheFile))
{
    QFile file(m_cacheFile);
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxPictureBytes)
        m_image = decodedImage(file.readAll());
}

AvatarService::~AvatarService() = default;

QString AvatarService::defaultCacheFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/OrveloCapture/avatar.img");
}

QString AvatarService::connectionIdentity() const
{
    const UserDefaults &defaults = m_settings.defaults();
    return OdooAPIClient::normalizeServerURL(
               defaults.string(SettingsKeys::odooUrl).value_or(QString())) +
           u'\n' + defaults.string(SettingsKeys::odooDb).value_or(QString());
}

void AvatarService::refresh()
{
    const std::pair<quint64, QString> connection{m_generation, connectionIdentity()};
    if (m_inFlight == connection)
        return; // the fetch under way answers for this connection too
    m_inFlight = connection;
    runRefresh(connection.first, connection.second);
}

void AvatarService::clear()
{
    ++m_generation;
    m_inFlight.reset();
    store(std::nullopt);
}

QCoro::Task<> AvatarService::runRefresh(quint64 generation, QString connection)
{
    QPointer<AvatarService> self(this);
    std::optional<std::optional<QByteArray>> fetched;
    try {
        fetched = co_await fetchAvatar();
    } catch (const std::exception &error) {
        qCInfo(lcAvatar).noquote() << "Avatar fetch failed:" << userFacingMessage(error);
    }
    if (!self)
        co_return;
    if (m_inFlight == std::pair<quint64, QString>{generation, connection})
        m_inFlight.reset();
    // Signed out or moved to another server meanwhile: this picture is someone else's.
    if (generation != m_generation || connection != connectionIdentity()) {
        qCInfo(lcAvatar) << "Avatar fetch finished for an earlier connection; dropped";
    } else if (fetched) {
        store(*fetched);
    }
    Q_EMIT refreshFinished();
}

QCoro::Task<std::optional<QByteArray>> AvatarService::fetchAvatar()
{
    if (!m_settings.isConfigured())
        throw OdooError::notConfigured();
    const UserDefaults &defaults = m_settings.defaults();
    const QUrl url = OdooAPIClient::endpointURL(
        defaults.string(SettingsKeys::odooUrl).value_or(QString()),
        defaults.string(SettingsKeys::odooDb).value_or(QString()), avatarPath);
    QNetworkRequest request(url);
    request.setTransferTimeout(avatarTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + m_settings.apiKey().toUtf8());

    const QPointer<NotificationCenter> notifications(&m_notifications);
    ServerRequest call;
    call.request = request;
    call.maxBodyBytes = maxPictureBytes;
    const ServerAnswer answer = co_await sendToServer(m_network, std::move(call));
    if (answer.loginBounce) {
        if (notifications) {
            // Posted after this call has thrown, so observers never run inside it.
            QMetaObject::invokeMethod(
                notifications.data(),
                [notifications] {
                    if (notifications)
                        notifications->post(AccountNotifications::authRejected);
                },
                Qt::QueuedConnection);
        }
        throw OdooError::httpError(401);
    }
    if (answer.status == 204)
        co_return std::nullopt;
    if (answer.status == 200)
        co_return answer.body;
    throw OdooError::httpError(answer.status);
}

void AvatarService::store(const std::optional<QByteArray> &bytes)
{
    const QImage image = bytes ? decodedImage(*bytes) : QImage();
    if (!image.isNull()) {
        try {
            writeFileAtomically(m_cacheFile, *bytes);
        } catch (const std::exception &error) {
            qCWarning(lcAvatar) << "Could not cache the avatar:" << error.what();
        }
    } else {
        QFile::remove(m_cacheFile);
    }
    if (image == m_image)
        return;
    m_image = image;
    Q_EMIT imageChanged();
}
