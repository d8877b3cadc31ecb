#include "app/AppDelegate.h"
#include "app/RunningAppFixture.h"
#include "settings/SettingsKeys.h"
#include "support/AwaitTask.h"
#include "support/Utf8.h"
#include "tours/TourCatalog.h"

namespace {

using TourCatalogWiringTest = RunningAppFixture;

TEST_F(TourCatalogWiringTest, TheApplicationsCatalogAsksTheConnectedServerWithItsKey)
{
    signIn();
    defaults.set(SettingsKeys::connectedUserName, s("Ana"));
    server.on("GET", s("/api/v1/orvelo_capture/tour_category"),
              FakeServer::Response::json(R"({"categories": [{"id": 5, "name": "Billing"}]})"));
    server.on("GET", s("/api/v1/orvelo_capture/tour_tag"),
              FakeServer::Response::json(R"({"tags": [{"id": 3, "name": "urgent"}]})"));
    launch();
    server.clearRequests();

    TourCatalog &catalog = delegate->tourCatalog();
    EXPECT_EQ(&catalog, &delegate->tourCatalog()) << "one catalog for the library and the composer";
    awaitTask(catalog.refresh());

    QStringList asked;
    for (const FakeServer::Request &request : server.requests()) {
        if (request.path.startsWith(u"/api/v1/orvelo_capture/tour_")) {
            asked.append(request.path);
            EXPECT_TRUE(request.headers.value("authorization").contains("running-app-key"));
        }
    }
    EXPECT_EQ(asked, (QStringList{s("/api/v1/orvelo_capture/tour_category"),
                                  s("/api/v1/orvelo_capture/tour_tag")}));
    ASSERT_EQ(catalog.categories().size(), 1);
    EXPECT_EQ(catalog.categories()[0].name, s("Billing"));
    ASSERT_EQ(catalog.tags().size(), 1);
    EXPECT_EQ(catalog.tags()[0].color, s("#54C4FC"));
}

} // namespace
