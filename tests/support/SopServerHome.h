#pragma once

#include "settings/SettingsKeys.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"

#include <QJsonDocument>
#include <QJsonObject>

// Signs `home` in to `server` as the SOP tests' user: database "prod", user "Ada Admin".
inline void signInForSops(SettingsHome &home, const FakeServer &server)
{
    home.defaults.set(SettingsKeys::odooUrl, server.url().toString());
    home.defaults.set(SettingsKeys::odooDb, QStringLiteral("prod"));
    home.settings.setApiKey(QStringLiteral("k3y-5ecr3t"));
    home.defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Ada Admin"));
}

// Answers `path`, the recorded tour create call, as the server does: each tour gets the
// id after `lastId`, one step and a fixed write date.
inline void answerTourCreates(FakeServer &server, const QString &path, qint64 &lastId)
{
    server.on("POST", path, [&lastId](const FakeServer::Request &) {
        return FakeServer::Response::json(
            QJsonDocument(
                QJsonObject{{QStringLiteral("tour_id"), ++lastId},
                            {QStringLiteral("step_count"), 1},
                            {QStringLiteral("write_date"), QStringLiteral("2026-12-16 10:00:00")}})
                .toJson());
    });
}
