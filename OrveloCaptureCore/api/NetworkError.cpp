#include "api/NetworkError.h"

#include "api/OdooError.h"

#include <QMetaEnum>

namespace {

QString describe(QNetworkReply::NetworkError error)
{
    // The enumerator's name only: Qt's own text names the address with its query.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("Network error %1")
        .arg(name ? QString::fromLatin1(name) : QString::number(int(error)));
}

// No error, or the one Qt sets for a failure status: the reply is an HTTP answer,
// not a transport failure.
bool reportsAStatus(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError ||
           (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

} // namespace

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

int httpStatusOrThrow(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply.error();
    if (!status.isValid() || !reportsAStatus(error)) {
        if (error == QNetworkReply::NoError)
            throw OdooError::invalidResponse();
        // The transfer time-out aborts the reply; nothing else here cancels one.
        if (error == QNetworkReply::OperationCanceledError)
            throw NetworkError(QNetworkReply::TimeoutError, describe(QNetworkReply::TimeoutError));
        throw NetworkError(error, describe(error));
    }
    return status.toInt();
}
