#include "api/NetworkError.h"

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString &detail)
    : OrveloError(detail), m_code(code)
{
}

bool NetworkError::isUnreachable() const
{
    switch (m_code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return true;
    default:
        return false;
    }
}

QString NetworkError::userFacingMessage() const
{
    return isUnreachable()
               ? QStringLiteral(
                     "Couldn't reach the server. Check your internet connection and try again.")
               : QStringLiteral("A network error occurred. Please try again.");
}
