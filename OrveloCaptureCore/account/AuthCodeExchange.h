#pragma once

#include <memory>

#include <QString>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The connection a successful code exchange yields. Never stored as a whole.
struct ProvisionResult
{
    QString apiKey;    // never empty
    QString userName;  // may be empty
    QString db;        // may be empty: the server's default database
    QString serverUrl; // the normalised address the exchange went to
};

// Trades the one-time sign-in code and its PKCE verifier for an API key:
// POST <server>/api/v1/orvelo_capture/app_login/token (plus "?db=" when a database is
// named), without an Authorization header. A server under a sub-path keeps it, as it
// does for every REST call. Throws OdooError for refusals and odd answers, NetworkError
// when no answer came. Logs the address and status, never the code, verifier or key.
QCoro::Task<ProvisionResult> exchangeAuthCode(std::shared_ptr<QNetworkAccessManager> network,
                                              QString serverUrl, QString db, QString code,
                                              QString codeVerifier);

namespace AuthCodeExchange {
inline const QString tokenPath = QStringLiteral("/api/v1/orvelo_capture/app_login/token");
inline const QString moduleMissingMessage = QStringLiteral(
    "This Orvelo server doesn't have the Capture module installed, or the installed version is "
    "out of date. Ask your admin to install or upgrade `orvelo_capture_base`.");
} // namespace AuthCodeExchange
