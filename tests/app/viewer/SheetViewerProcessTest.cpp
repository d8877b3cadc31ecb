#include "../RunningAppFixture.h"
#include "drawings/viewer/SheetViewerProcess.h"
#include "drawings/viewer/SheetViewerWindows.h"
#include "support/ToolRun.h"

#include <algorithm>
#include <csignal>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>

// The running application shows its sheets through the sheet viewer process: a page there,
// inside the sheet window, saves a markup that reaches the server, the viewer killed leaves the application up with
// the sheet window saying so, and opening the sheet again starts a new viewer. The
// application itself never loads WebEngine, not even for the first sheet.
namespace {

constexpr qint64 sheetId = 4;
const QString markupsPath = QStringLiteral("/api/v1/doc_control/sheet/4/markups");
const QString pageFolder = QStringLiteral(ORVELO_SOURCE_DIR "/tests/app/viewer/fixtures/DrawingEditor");
const QString sheetPdf = QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures/host/sheet.pdf");

// The names of the X windows inside `window`, as the X server has them.
QString windowsInside(const QWidget &window)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window.winId())});
    if (!tree.waitForFinished(10000))
        return {};
    return QString::fromUtf8(tree.readAllStandardOutput());
}

bool mapsWebEngine()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("libQt6WebEngineCore");
}

// Every op of a push confirmed, as the server words it.
FakeServer::Response confirmed(const QByteArray &pushBody)
{
    const JsonValue push = JsonValue::parse(pushBody);
    JsonArray results;
    const JsonValue ops = push.object() ? push.object()->value(QStringLiteral("ops")) : JsonValue();
    for (const JsonValue &op : ops.array() ? *ops.array() : JsonArray()) {
        const JsonObject fields = op.object() ? *op.object() : JsonObject();
        JsonObject markup = fields.value(QStringLiteral("object")).object()
                                ? *fields.value(QStringLiteral("object")).object()
                                : JsonObject();
        markup.insert(QStringLiteral("write_version"), 1);
        results.append(JsonObject{{QStringLiteral("uuid"), fields.value(QStringLiteral("uuid"))},
                                  {QStringLiteral("status"), QStringLiteral("ok")},
                                  {QStringLiteral("write_version"), 1},
                                  {QStringLiteral("markup"), markup}});
    }
    return FakeServer::Response::json(JsonValue(JsonObject{{QStringLiteral("results"), results}}).data());
}

SheetViewerWindows::Offline offlineSheet()
{
    OfflineSheetEntry entry;
    entry.sheetRevisionId = sheetId;
    entry.documentNumber = QStringLiteral("A-4");
    entry.sheetNo = QStringLiteral("1");
    entry.revision = QStringLiteral("B");
    entry.title = QStringLiteral("Level 4 plan");
    entry.fileName = QStringLiteral("sheet.pdf");
    entry.downloadedAt = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
    return {entry, sheetPdf, std::nullopt};
}

class SheetViewerProcessTest : public RunningAppFixture
{
protected:
    void SetUp() override
    {
        RunningAppFixture::SetUp();
        signIn();
        configure = [](AppDelegate::Environment &environment) {
            environment.drawingPageFolder = pageFolder;
        };
        server.on("POST", markupsPath, [this](const FakeServer::Request &request) {
            pushed.append(request.body);
            if (refuseFirstPush && pushed.size() == 1)
                return FakeServer::Response::json(R"({"error": "busy"})", 503);
            return confirmed(request.body);
        });
        server.on("GET", markupsPath, FakeServer::Response::json(R"({"markups": [], "total": 0,
            "server_time": "2026-12-19 10:00:00"})"));
    }

    SheetWindow *window() const
    {
        return delegate->sheetWindows()->window(SheetViewerWindows::key(sheetId));
    }

    QString shownFailure() const
    {
        SheetWindow *open = window();
        auto *message = open ? open->findChild<QLabel *>(QStringLiteral("failureMessage")) : nullptr;
        return message && message->isVisible() ? message->text() : QString();
    }

    // A click of the pointer's first button at `at` on the screen, as a user's.
    static bool clickAt(QPoint at)
    {
        return runTool(QStringLiteral("xdotool"),
                       {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                        QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                        QStringLiteral("1")})
                   .exitCode == 0;
    }

    static bool type(const QString &keys)
    {
        return runTool(
                   QStringLiteral("xdotool"),
                   {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), keys})
                   .exitCode == 0;
    }

    static bool press(const QString &key)
    {
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key}).exitCode == 0;
    }

    bool pushedWith(const QByteArray &text) const
    {
        return std::any_of(pushed.begin(), pushed.end(),
                           [&](const QByteArray &body) { return body.contains(text); });
    }

    QList<QByteArray> pushed;
    bool refuseFirstPush = false;
};

TEST_F(SheetViewerProcessTest, AMarkupReachesTheServerAndAKilledViewerIsReportedAndReplaced)
{
    launch();
    EXPECT_FALSE(mapsWebEngine()) << "the application loaded WebEngine at launch";

    delegate->sheetWindows()->open(offlineSheet());
    ASSERT_TRUE(QTest::qWaitFor([this] { return pushed.size() == 1; }, 60000))
        << "no markup reached the server";
    EXPECT_TRUE(pushed.first().contains("viewer-")) << pushed.first().toStdString();
    // The page shows inside the sheet window, not in a window of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return windowsInside(*window()).contains(u"Orvelo Desktop Sheet Viewer"); }, 10000))
        << windowsInside(*window()).toStdString();
    ASSERT_TRUE(delegate->sheetViewer());
    const qint64 first = delegate->sheetViewer()->processId();
    ASSERT_GT(first, 0);
    EXPECT_FALSE(mapsWebEngine()) << "the application loaded WebEngine for its sheet";

    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return shownFailure() == SheetViewerProcess::stoppedText(); }, 15000))
        << shownFailure().toStdString();
    ASSERT_TRUE(window()) << "the sheet window went with the viewer";

    // Opening the sheet again brings its window forward on a new viewer.
    delegate->sheetWindows()->open(offlineSheet());
    ASSERT_TRUE(QTest::qWaitFor([this] { return pushed.size() == 2; }, 60000))
        << "the reopened sheet saved nothing";
    EXPECT_NE(delegate->sheetViewer()->processId(), first);
    EXPECT_TRUE(shownFailure().isEmpty());
    EXPECT_FALSE(mapsWebEngine());

    // Its last window closed, the viewer quits by itself.
    const qint64 second = delegate->sheetViewer()->processId();
    window()->close();
    EXPECT_TRUE(QTest::qWaitFor([second] { return ::kill(pid_t(second), 0) != 0; }, 15000));
}

// A user clicks into the page's text field and types: the keys reach the page even though
// its window belongs to the viewer, also after focus went to a footer button and a click
// brought it back, and after another window was in front.
TEST_F(SheetViewerProcessTest, TypingAfterAClickReachesThePageAndComesBackAfterTheFooter)
{
    // The page's first markup put off by a busy server: the footer shows with its buttons.
    refuseFirstPush = true;
    launch();
    delegate->sheetWindows()->open(offlineSheet());
    ASSERT_TRUE(QTest::qWaitFor([this] { return pushed.size() == 1; }, 60000))
        << "the page saved nothing";
    SheetWindow *sheet = window();
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    sheet->raise();
    auto *sendNow = sheet->findChild<QWidget *>(QStringLiteral("sendNowButton"));
    ASSERT_TRUE(sendNow);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sendNow->isVisible() && sendNow->isEnabled(); }, 15000))
        << "the footer did not show";
    auto *page = sheet->findChild<QWidget *>(QStringLiteral("sheetViewerWindow"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }, 10000));
    QTest::qWait(500);
    // Where the page's text field is on the screen now; a banner may move the page.
    const auto field = [page] { return page->mapToGlobal(QPoint(60, 30)); };

    ASSERT_TRUE(clickAt(field()));
    QTest::qWait(300);
    ASSERT_TRUE(type(QStringLiteral("abc")));
    ASSERT_TRUE(press(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pushedWith("typed-abc-"); }, 10000))
        << "the keys typed into the page did not reach it";

    // Focus goes to a footer button, then a click into the field brings it back.
    ASSERT_TRUE(clickAt(sendNow->mapToGlobal(sendNow->rect().center())));
    // Sending disables the button at once, so what shows focus left the page is that
    // keys typed now do not reach it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }, 5000));
    QTest::qWait(300);
    ASSERT_TRUE(type(QStringLiteral("x")));
    ASSERT_TRUE(clickAt(field()));
    QTest::qWait(300);
    ASSERT_TRUE(type(QStringLiteral("de")));
    ASSERT_TRUE(press(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pushedWith("typed-abcde-"); }, 10000))
        << "the keys typed after the footer did not reach the page";
    EXPECT_FALSE(pushedWith("typed-abcx")) << "a key typed on the footer went to the page";

    // Another window comes forward and the sheet window back: the page still has the keys.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 5000));
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }, 5000));
    QTest::qWait(300);
    ASSERT_TRUE(type(QStringLiteral("f")));
    ASSERT_TRUE(press(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pushedWith("typed-abcdef-"); }, 10000))
        << "the keys typed after the sheet window came back did not reach the page";
}

} // namespace
