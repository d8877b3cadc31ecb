#pragma once

#include "api/OdooAPIClient.h"
#include "api/ProjectRecords.h"
#include "api/UserFacingMessage.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/AccountNotifications.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServer.h"
#include "support/SettingsHome.h"
#include "support/TempHome.h"
#include "support/Utf8.h"

#include <exception>
#include <gtest/gtest.h>
#include <optional>

#include <QTest>

// A client on a settings store of its own, configured for a fake server.
namespace apitest {

inline const QString apiKey = QStringLiteral("k3y-5ecr3t-0dd");
inline const QString projectsPath = QStringLiteral("/api/v1/orvelo_capture/projects");
inline const QByteArray projectsJson =
    R"({"projects": [{"id": 3, "name": "Site A", "tasks": [{"id": 9, "name": "Pour", "stage": "open"}]}]})";

// The outcome of a call: its value or its error.
template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    template<typename E>
    std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    QString sentence() const { return error ? userFacingMessage(error) : QString(); }
    QString description() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

template<typename T>
Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = awaitTask(std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

class OdooAPIClientTest : public ::testing::Test, protected SettingsHome
{
protected:
    void SetUp() override
    {
        center.observe(AccountNotifications::authRejected, &center,
                       [this](const QVariantMap &) { ++rejections; });
        configure(server.url().toString(), s("prod"), apiKey);
    }

    void configure(const QString &address, const QString &database, const QString &key)
    {
        defaults.set(SettingsKeys::odooUrl, address);
        defaults.set(SettingsKeys::odooDb, database);
        settings.setApiKey(key);
    }

    // The announcement is queued to the notification center; let it arrive.
    int rejectionsPosted()
    {
        QTest::qWait(20);
        return rejections;
    }

    Outcome<ProjectsResponse> getProjects(const QString &path = projectsPath)
    {
        return outcomeOf(client.request<ProjectsResponse>(path, "GET"));
    }

    FakeServer server;
    OdooAPIClient client{settings, center};
    int rejections = 0;
};

} // namespace apitest
