#include "drawings/viewer/SheetViewerWindows.h"

#include "api/OdooAPIClient.h"
#include "drawings/MarkupOutboxHub.h"
#include "foundation/Sha256.h"
#include "settings/SettingsKeys.h"
#include "support/FakeClock.h"
#include "support/FakeDrawingsServer.h"
#include "support/SettingsHome.h"
#include "support/InProcessSheetPage.h"
#include "support/SheetWindowPage.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QWebEngineView>

// A sheet window as the user meets it: the application's own page over a fake drawings
// server, a rectangle drawn with the pointer, and a change another client made too,
// settled from the window's footer.
namespace {

constexpr qint64 windowSheetId = 7;
const QString pageRendered = QStringLiteral(
    "(function () { var c = document.getElementById('pageCanvas');"
    " return !!c && c.dataset.rendered === '1'; })()");

class SheetWindowEndToEndTest : public ::testing::Test, protected SettingsHome
{
protected:
    SheetWindowEndToEndTest()
    {
        defaults.set(SettingsKeys::odooUrl, server.url().toString());
        defaults.set(SettingsKeys::connectedUserName, QStringLiteral("Ana Site"));
        keychain.set(QStringLiteral("sheet-window-key"), KeychainStore::apiKeyAccount);
        server.setScreen(windowSheetId,
                         JsonObject{{QStringLiteral("sheet_revision_id"), windowSheetId},
                                    {QStringLiteral("user_id"), 5},
                                    {QStringLiteral("user_name"), QStringLiteral("Ana Site")},
                                    {QStringLiteral("can_mark"), true}});
        const QByteArray pdf = readFile(SheetWindowPage::sheetPdf);
        server.http().on("GET", QStringLiteral("/files/sheet-7.pdf"),
                         [pdf](const FakeServer::Request &) {
                             FakeServer::Response file;
                             file.body = pdf;
                             file.contentType = "application/pdf";
                             return file;
                         });

        outboxes = MarkupOutboxHub::overHttp(settings, clock, network);
        SheetViewerWindows::Dependencies dependencies;
        DrawingEditorModel::Services &services = dependencies.services;
        services.settings = &settings;
        services.outboxes = outboxes.get();
        services.clock = &clock;
        services.isConnected = [this] { return online; };
        services.networkAccess = &network;
        services.makePage = inProcessSheetPage;
        services.makeClient = [this] {
            return std::make_unique<OdooAPIClient>(settings, center, &network);
        };
        windows = std::make_unique<SheetViewerWindows>(std::move(dependencies));
    }

    ~SheetWindowEndToEndTest() override
    {
        windows.reset();
        QTest::qWait(20);
    }

    static DrawingSheet sheet()
    {
        DrawingSheet record;
        record.sheetRevisionId = windowSheetId;
        record.documentNumber = QStringLiteral("A-101");
        record.sheetNo = QStringLiteral("1");
        record.revision = QStringLiteral("C");
        record.title = QStringLiteral("Ground floor plan");
        record.sha256 = sha256HexOfFile(SheetWindowPage::sheetPdf);
        record.downloadUrl = QStringLiteral("/files/sheet-7.pdf");
        record.viewerPath = QStringLiteral("/sheet/7");
        return record;
    }

    SheetWindow &window() const { return *windows->window(SheetViewerWindows::key(windowSheetId)); }
    WebViewDriver page() const { return WebViewDriver(*webViewOf(window().model())); }

    // The page's rectangle from 30 % to 60 % of the sheet, drawn with the pointer.
    void drawRectangle()
    {
        WebViewDriver driver = page();
        driver.click(driver.centreOf(QStringLiteral("[data-tool=rect]")));
        ASSERT_TRUE(driver.waitFor(
            QStringLiteral("document.querySelector('[data-tool=rect]').classList.contains('active')")));
        const QRectF shown = sheetArea();
        driver.drag((shown.topLeft() + QPointF(0.3 * shown.width(), 0.3 * shown.height())).toPoint(),
                    (shown.topLeft() + QPointF(0.6 * shown.width(), 0.6 * shown.height())).toPoint());
    }

    // Where the page shows the sheet, in the view's pixels.
    QRectF sheetArea() const
    {
        const QVariantList shown =
            page()
                .evaluate(QStringLiteral(
                    "(function () { var r = document.getElementById('overlay').getBoundingClientRect();"
                    " return [r.left, r.top, r.width, r.height]; })()"))
                .toList();
        if (shown.size() != 4)
            return {};
        return QRectF(shown[0].toDouble(), shown[1].toDouble(), shown[2].toDouble(),
                      shown[3].toDouble());
    }

    QString strokeOf(const QString &uuid) const
    {
        return page()
            .evaluate(QStringLiteral("(function () { var r = document.querySelector("
                                     "'g[data-id=\"%1\"] rect'); return r ? r.getAttribute('stroke') : ''; })()")
                          .arg(uuid))
            .toString();
    }

    FakeDrawingsServer server;
    FakeClock clock;
    bool online = true;
    QNetworkAccessManager network;
    std::unique_ptr<MarkupOutboxHub> outboxes;
    std::unique_ptr<SheetViewerWindows> windows;
};

TEST_F(SheetWindowEndToEndTest, ADrawnRectangleReachesTheServerAndAConflictIsSettledFromTheFooter)
{
    windows->open(SheetViewerWindows::Online{sheet(), QString()});
    ASSERT_TRUE(page().waitFor(pageRendered, 30000));

    // The downloaded copy lives in the process's private folder.
    const QFileInfo copy(window().model().sheetFile());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^orvelo-sheet-7-[0-9a-f-]{36}\\.pdf$"))
                    .match(copy.fileName())
                    .hasMatch())
        << copy.fileName().toStdString();
    const QString privateFolder = copy.absolutePath();
    EXPECT_EQ(QFileInfo(privateFolder).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_NE(QDir::cleanPath(privateFolder), QDir::cleanPath(QDir::tempPath()));

    drawRectangle();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return server.markups(windowSheetId).size() == 1; }, 15000));
    const JsonValue id = server.markups(windowSheetId).first().value(QStringLiteral("id"));
    ASSERT_TRUE(id.string());
    const QString uuid = *id.string();
    EXPECT_EQ(server.createCount(uuid), 1);
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(u'\n').toStdString();

    // Offline, the user moves it: the change waits on this computer.
    online = false;
    WebViewDriver driver = page();
    driver.click(driver.centreOf(QStringLiteral("[data-tool=select]")));
    const QRectF shown = sheetArea();
    const QPoint edge =
        (shown.topLeft() + QPointF(0.3 * shown.width(), 0.45 * shown.height())).toPoint();
    driver.click(edge);
    driver.drag(edge, edge + QPoint(40, 30));
    auto *sendNow = window().findChild<QAbstractButton *>(QStringLiteral("sendNowButton"));
    ASSERT_TRUE(sendNow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendNow->isVisible(); }, 15000));
    EXPECT_GE(window().model().waiting(), 1);
    const int pushes = server.pushBodies().size();

    // Meanwhile another client recolours it; back online, the user sends.
    JsonObject theirs = *server.markup(windowSheetId, uuid);
    theirs.insert(QStringLiteral("color"), QStringLiteral("#00aa00"));
    ASSERT_TRUE(server.editMarkup(windowSheetId, uuid, theirs));
    online = true;
    sendNow->click();

    QAbstractButton *keepTheirs = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            keepTheirs = window().findChild<QAbstractButton *>(QStringLiteral("keepServer"));
            return keepTheirs && keepTheirs->isVisible();
        },
        15000));
    EXPECT_EQ(server.pushBodies().size(), pushes + 1);
    EXPECT_EQ(window().model().decisions().size(), 1);
    EXPECT_NE(strokeOf(uuid), QStringLiteral("#00aa00"));

    keepTheirs->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return strokeOf(uuid) == u"#00aa00"; }, 15000))
        << strokeOf(uuid).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return window().model().decisions().isEmpty(); }));
    EXPECT_TRUE(server.protocolErrors().isEmpty());
}

} // namespace
