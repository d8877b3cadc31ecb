#pragma once

#include "foundation/OrveloError.h"

#include <QNetworkReply>

// A call that got no HTTP answer: no route, refused connection, time-out, TLS
// failure, a redirect the client would not follow. what() holds Qt's text for logs
// and test failures; it never contains the request's headers.
class NetworkError : public OrveloError
{
public:
    NetworkError(QNetworkReply::NetworkError code, const QString &detail);

    QNetworkReply::NetworkError code() const { return m_code; }
    // The server could not be reached at all (as opposed to a failure on the way).
    bool isUnreachable() const;
    QString userFacingMessage() const override;

private:
    QNetworkReply::NetworkError m_code;
};

// The finished reply's HTTP status. A reply with no status throws
// OdooError::invalidResponse(); a transport failure throws NetworkError.
int httpStatusOrThrow(const QNetworkReply &reply);
