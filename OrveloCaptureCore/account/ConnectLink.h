#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

// Links that point the application at a server: "orvelo-desktop://connect?server=<address>".
// Only addresses that pass a strict rule are accepted: this computer over http or https
// (any port), otherwise https on port 443 under one of the configured server domains.
namespace ConnectLink {

// The domains connect links may name (and their subdomains): the build setting.
QStringList allowedDomains();

// A connect link for `server` as given (not normalised); nothing when no URL results.
std::optional<QUrl> link(const QString &server);

// The normalised, allowed server address a connect link names, or nothing.
std::optional<QString> server(const QUrl &url);
std::optional<QString> server(const QUrl &url, const QStringList &domains);

// The allow rule, on a normalised address.
bool isAllowed(const QString &server);
bool isAllowed(const QString &server, const QStringList &domains);

// Whether two addresses name the same server: equal once normalised and lower-cased,
// and not empty.
bool sameServer(const QString &a, const QString &b);

} // namespace ConnectLink
