#pragma once

#include "foundation/OrveloError.h"

#include <QString>

// The REST client's error for configuration, address, answer and status failures.
// what() and errorDescription() carry the technical text ("HTTP error 404", the
// server's own error text); userFacingMessage() is the sentence a view shows.
class OdooError : public OrveloError
{
public:
    enum class Kind { HttpError, ServerError, NotConfigured, InvalidURL, InvalidResponse };

    static OdooError httpError(int statusCode);
    // `statusCode` is the failure status the text came with; 0 when a caller built it.
    static OdooError serverError(const QString &text, int statusCode = 0);
    static OdooError notConfigured();
    static OdooError invalidURL();
    static OdooError invalidResponse();

    Kind kind() const { return m_kind; }
    // The answer's status: of HttpError, and of a ServerError that came with one; 0 for
    // the other kinds.
    int statusCode() const { return m_statusCode; }
    // "HTTP error 404", the server's text, "Invalid server URL"...
    QString errorDescription() const { return m_description; }
    QString userFacingMessage() const override;

private:
    OdooError(Kind kind, QString description, int statusCode = 0);

    Kind m_kind;
    QString m_description;
    int m_statusCode;
};
