#include "account/ServerRequest.h"

#include "api/NetworkError.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

namespace {

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

QString redirectRefused()
{
    return QStringLiteral("Redirect to another origin refused");
}

QNetworkReply *start(QNetworkAccessManager &network, const ServerRequest &request)
{
    if (request.body)
        return network.sendCustomRequest(request.request, request.method, *request.body);
    return network.sendCustomRequest(request.request, request.method);
}

} // namespace

std::shared_ptr<QNetworkAccessManager> sharedNetwork(QNetworkAccessManager *network)
{
    if (network)
        return std::shared_ptr<QNetworkAccessManager>(network, [](QNetworkAccessManager *) {});
    return std::make_shared<QNetworkAccessManager>();
}

QCoro::Task<ServerAnswer> sendToServer(std::shared_ptr<QNetworkAccessManager> network,
                                       ServerRequest request)
{
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::UserVerifiedRedirectPolicy);
    const QUrl origin = request.request.url();
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(start(*network, request));
    QNetworkReply *const replyPtr = reply.get();

    auto refusedRedirect = std::make_shared<std::optional<QUrl>>();
    auto tooLong = std::make_shared<bool>(false);
    QObject::connect(replyPtr, &QNetworkReply::redirected, replyPtr,
                     [replyPtr, origin, refusedRedirect](const QUrl &target) {
                         if (OdooAPIClient::isSameOrigin(origin, target)) {
                             Q_EMIT replyPtr->redirectAllowed();
                             return;
                         }
                         *refusedRedirect = target;
                         replyPtr->abort();
                     });
    const qint64 limit = request.maxBodyBytes;
    QObject::connect(replyPtr, &QNetworkReply::downloadProgress, replyPtr,
                     [replyPtr, limit, tooLong](qint64 received, qint64) {
                         if (received > limit && !*tooLong) {
                             *tooLong = true;
                             replyPtr->abort();
                         }
                     });

    co_await replyPtr;

    if (*refusedRedirect) {
        if (OdooAPIClient::isLoginBounce(**refusedRedirect))
            co_return ServerAnswer{0, {}, true};
        throw NetworkError(QNetworkReply::InsecureRedirectError, redirectRefused());
    }
    if (*tooLong)
        throw OdooError::invalidResponse();
    const int status = httpStatusOrThrow(*reply);
    ServerAnswer answer{status, reply->readAll(), false};
    answer.loginBounce = OdooAPIClient::isLoginBounce(reply->url());
    co_return answer;
}
