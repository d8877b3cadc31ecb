#include "RunningAppFixture.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "support/AwaitTask.h"
#include "support/SheetWindowPage.h"
#include "support/Utf8.h"

// A sheet window left open while the configured server changes (another database of the
// same address): its page's calls go nowhere until the window's server is back.
namespace {

using namespace SheetWindowPage;

class SheetWindowServerSwitchTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        defaults.set(SettingsKeys::odooDb, s("prod"));
        defaults.set(SettingsKeys::connectedUserName, s("ana"));
        configure = [](AppDelegate::Environment &environment) {
            environment.drawingPageFolder = folder;
            environment.makeSheetPage = inProcessSheetPage;
        };
        server.on("GET", s("/api/v1/doc_control/sheet/8/screen"),
                  FakeServer::Response::json(R"({"can_mark": true, "user_id": 7})"));
        server.on("GET", s("/api/v1/doc_control/sheet/8/markups"),
                  FakeServer::Response::json(R"({"markups": [], "total": 0,
                      "server_time": "2026-12-19 10:00:00"})"));
        server.on("GET", s("/api/v1/doc_control/echo"), FakeServer::Response::json("{}"));
        launch();
        delegate->sheetWindows()->open(offlineCopy(8));
        ASSERT_TRUE(page());
        ASSERT_TRUE(waitUntilStarted(*page()));
    }

    DrawingEditorModel *page() const
    {
        SheetWindow *window = delegate->sheetWindows()->window(s("sheet-8"));
        return window ? &window->model() : nullptr;
    }

    CallOutcome call(const char *method, JsonArray args = {})
    {
        return awaitTask(page()->call(s(method), std::move(args)), 15000);
    }

    int drawingRequests() const
    {
        int count = 0;
        for (const FakeServer::Request &request : server.requests())
            count += request.path.startsWith(s("/api/v1/doc_control/"));
        return count;
    }
};

TEST_F(SheetWindowServerSwitchTest, TheWindowsCallsWaitForItsServer)
{
    const auto userIdLoaded = [this] {
        const CallOutcome loaded = call("markups.load");
        const JsonValue *value = std::get_if<JsonValue>(&loaded);
        const JsonObject *answer = value ? value->object() : nullptr;
        const JsonValue context = answer ? answer->value(s("context")) : JsonValue();
        return context.object() ? context.object()->value(s("user_id")) : JsonValue();
    };
    EXPECT_EQ(userIdLoaded(), JsonValue(7));

    defaults.set(SettingsKeys::odooDb, s("staging"));
    defaults.set(SettingsKeys::connectedUserName, s("bob"));
    server.clearRequests();
    const std::pair<const char *, JsonArray> calls[] = {
        {"markups.load", {}},
        {"comments.add", {JsonValue(), s("m1"), s("As Bob")}},
        {"request", {s("GET"), s("/echo")}},
    };
    for (const auto &[method, args] : calls) {
        SCOPED_TRACE(method);
        const CallOutcome refused = call(method, args);
        const CallError *error = std::get_if<CallError>(&refused);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->message.startsWith(s("This sheet is from another server")))
            << error->message.toStdString();
    }
    ASSERT_TRUE(page()) << "the window stays open";
    EXPECT_EQ(drawingRequests(), 0);

    defaults.set(SettingsKeys::odooDb, s("prod"));
    defaults.set(SettingsKeys::connectedUserName, s("ana"));
    EXPECT_EQ(userIdLoaded(), JsonValue(7));
    EXPECT_TRUE(std::holds_alternative<JsonValue>(call("request", {s("GET"), s("/echo")})));
}

} // namespace
