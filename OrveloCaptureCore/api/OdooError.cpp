#include "api/OdooError.h"

OdooError::OdooError(Kind kind, QString description, int statusCode)
    : OrveloError(description), m_kind(kind), m_description(std::move(description)),
      m_statusCode(statusCode)
{
}

OdooError OdooError::httpError(int statusCode)
{
    return {Kind::HttpError, QStringLiteral("HTTP error %1").arg(statusCode), statusCode};
}

OdooError OdooError::serverError(const QString &text, int statusCode)
{
    return {Kind::ServerError, text, statusCode};
}

OdooError OdooError::notConfigured()
{
    return {Kind::NotConfigured, QStringLiteral("Server URL, login, and password are required")};
}

OdooError OdooError::invalidURL()
{
    return {Kind::InvalidURL, QStringLiteral("Invalid server URL")};
}

OdooError OdooError::invalidResponse()
{
    return {Kind::InvalidResponse, QStringLiteral("Invalid server response")};
}

QString OdooError::userFacingMessage() const
{
    switch (m_kind) {
    case Kind::HttpError:
        if (m_statusCode == 401 || m_statusCode == 403)
            return QStringLiteral("Your session has expired. Please sign in again.");
        break;
    case Kind::NotConfigured:
    case Kind::InvalidURL:
        // Both tell the user what to fix, so they are shown as they are.
        return m_description;
    case Kind::ServerError:
    case Kind::InvalidResponse:
        break;
    }
    return QStringLiteral("The server couldn't complete the request. Please try again.");
}
