#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// One request to the connected server outside the JSON client (the sign-in's code
// exchange, the avatar picture), with the client's rules: redirects are followed only
// within the request's own scheme, host and port, and the transfer gives up after the
// request's time-out. Transport failures are thrown as NetworkError.
struct ServerAnswer
{
    int status = 0;
    QByteArray body;
    // The server answered with (or redirected to) its own login page.
    bool loginBounce = false;
};

struct ServerRequest
{
    QNetworkRequest request;
    QByteArray method = "GET";
    std::optional<QByteArray> body;
    // Longer answers are cut off and fail as an invalid response.
    qint64 maxBodyBytes = 1 << 20;
};

QCoro::Task<ServerAnswer> sendToServer(std::shared_ptr<QNetworkAccessManager> network,
                                       ServerRequest request);

// The network manager to use: the application's one, or a private one when none is given.
std::shared_ptr<QNetworkAccessManager> sharedNetwork(QNetworkAccessManager *network);
