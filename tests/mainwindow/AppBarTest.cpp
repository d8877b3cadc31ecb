#include "MainWindowFixture.h"

#include "mainwindow/AccountStatusView.h"
#include "mainwindow/AppBar.h"
#include "mainwindow/TimerPill.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Stands in for the desktop's browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class AppBarTest : public MainWindowFixture
{
protected:
    std::unique_ptr<AppBar> makeBar(AppBar::Parts parts = {})
    {
        if (!parts.openUrl)
            parts.openUrl = [this](const QUrl &url) { opened.append(url); };
        return std::make_unique<AppBar>(settings, gate, std::move(parts));
    }

    static QLabel *child(const AppBar &bar, const char *name)
    {
        auto *label = bar.findChild<QLabel *>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    }
};

} // namespace

TEST_F(AppBarTest, ConnectedRuleAndShownHostOverSettingsStates)
{
    struct Case
    {
        const char *name;
        bool gateSignedIn;
        std::optional<QString> address;
        bool apiKey;
        std::optional<QString> userName;
        // What the status reads: the user name or "Not connected", and the host text
        // when one is shown.
        bool connected;
        QString host;
    };
    const QString odoo = QStringLiteral("https://odoo.example.com:8069/odoo/web?db=main");
    const QString ada = QStringLiteral("Ada Lovelace");
    const Case cases[] = {
        {"signed out", false, odoo, true, ada, false, {}},
        {"signed in: only the host of an address with port and path", true, odoo, true, ada, true,
         QStringLiteral("odoo.example.com")},
        {"no user name stored", true, odoo, true, std::nullopt, false, {}},
        {"empty user name", true, odoo, true, QString(), false, {}},
        {"gate signed in, API key missing", true, odoo, false, ada, false, {}},
        {"address without a scheme has no host", true, QStringLiteral("odoo.example.com"), true, ada,
         true, {}},
        {"address that is no URL", true, QStringLiteral("http://odoo example.com"), true, ada, true, {}},
        {"another scheme still shows its host", true, QStringLiteral("ftp://files.example.com/x"),
         true, ada, true, QStringLiteral("files.example.com")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.address)
            defaults.set(SettingsKeys::odooUrl, *c.address);
        else
            defaults.remove(SettingsKeys::odooUrl);
        settings.setApiKey(c.apiKey ? QStringLiteral("key-123") : QString());
        if (c.userName)
            defaults.set(SettingsKeys::connectedUserName, *c.userName);
        else
            defaults.remove(SettingsKeys::connectedUserName);
        signIn(c.gateSignedIn);

        auto bar = makeBar();
        EXPECT_EQ(bar->accountStatus()->status().connected, c.connected);
        EXPECT_EQ(child(*bar, "accountName")->text(), c.connected ? ada : QStringLiteral("Not connected"));
        QLabel *host = child(*bar, "accountHost");
        EXPECT_EQ(!host->isHidden(), !c.host.isEmpty());
        if (!c.host.isEmpty()) {
            EXPECT_EQ(host->text(), c.host);
        }
        // Search and timer belong to the signed-in gate alone, whatever the key says.
        EXPECT_EQ(!bar->findChild<QWidget *>(QStringLiteral("signedInGroup"))->isHidden(),
                  c.gateSignedIn);
    }
}

TEST_F(AppBarTest, TheStatusFollowsConnectionChanges)
{
    signIn();
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://odoo.example.com"));
    settings.setApiKey(QStringLiteral("key-123"));
    auto bar = makeBar();
    EXPECT_EQ(child(*bar, "accountName")->text(), QStringLiteral("Not connected"));

    settings.setConnectedUserName(QStringLiteral("Grace"));
    bar->refresh(); // the window does this on every connection change
    EXPECT_EQ(child(*bar, "accountName")->text(), QStringLiteral("Grace"));
    EXPECT_EQ(child(*bar, "accountHost")->text(), QStringLiteral("odoo.example.com"));
}

TEST_F(AppBarTest, TheHostOpensOnlyWebAddresses)
{
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("https://odoo.example.com:8069/web"), true},
        {QStringLiteral("http://10.0.0.5:8069"), true},
        {QStringLiteral("HTTPS://Odoo.Example.com/"), true},
        {QStringLiteral("smb://files.example.com/share"), false},
        {QStringLiteral("file://server/etc/passwd"), false},
        {QStringLiteral("javascript://example.com/%0Aalert(1)"), false},
        {QStringLiteral("https:///no-host"), false},
        {QStringLiteral("odoo.example.com"), false},
        {QString(), false},
    };
    for (const auto &[address, opens] : cases) {
        SCOPED_TRACE(address.toStdString());
        const std::optional<QUrl> link = AccountStatus::hostLink(address);
        EXPECT_EQ(link.has_value(), opens);
        if (link) {
            EXPECT_EQ(*link, QUrl(address));
        }
    }

    storeConnection(QStringLiteral("https://odoo.example.com:8069/web"));
    signIn();
    auto bar = makeBar();
    QLabel *host = child(*bar, "accountHost");
    QTest::mouseClick(host, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://odoo.example.com:8069/web"))});

    // The click reads the stored address again.
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("smb://odoo.example.com/share"));
    QTest::mouseClick(host, Qt::LeftButton);
    defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://moved.example.com/"));
    QTest::mouseClick(host, Qt::LeftButton);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://odoo.example.com:8069/web")),
                                   QUrl(QStringLiteral("https://moved.example.com/"))}));
}

TEST_F(AppBarTest, WithoutABrowserHookTheHostOpensInTheDesktopBrowser)
{
    storeConnection(QStringLiteral("https://odoo.example.com/web"));
    signIn();
    UrlRecorder browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    AccountStatusView status(settings, gate, {});
    QTest::mouseClick(status.findChild<QLabel *>(QStringLiteral("accountHost")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://odoo.example.com/web"))});
}

TEST_F(AppBarTest, SearchAndTimerPillAppearOnlyWhileSignedIn)
{
    TestFlag tracking;
    AppBar::Parts parts;
    parts.tracking.isTracking = tracking.flag();
    parts.makeSearchField = [](QWidget *parent) { return new QLineEdit(parent); };
    auto bar = makeBar(parts);
    EXPECT_EQ(bar->searchField(), nullptr);
    EXPECT_EQ(bar->timerPill(), nullptr);
    signIn();
    bar->refresh();
    EXPECT_NE(bar->searchField(), nullptr);
    EXPECT_NE(bar->timerPill(), nullptr);

    // Without time tracking there is no pill; the search stays.
    auto withoutTracking = makeBar({{}, {}, parts.makeSearchField});
    EXPECT_EQ(withoutTracking->timerPill(), nullptr);
    EXPECT_NE(withoutTracking->searchField(), nullptr);
}

TEST_F(AppBarTest, TimerPillFollowsTheSessionAndReconcilesOncePerOpening)
{
    signIn();
    TestFlag tracking;
    int reconciles = 0;
    QList<bool> panels;
    AppBar::Parts parts;
    parts.tracking.isTracking = tracking.flag();
    parts.tracking.reconcile = [&] { ++reconciles; };
    parts.tracking.makePanel = [&](bool running, QWidget *parent) {
        panels.append(running);
        auto *panel = new QLabel(running ? QStringLiteral("running") : QStringLiteral("idle"), parent);
        panel->setFixedHeight(120);
        return panel;
    };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto bar = makeBar(parts);
    layout->addWidget(bar.get());
    window.resize(900, 60);
    window.show();
    TimerPill *pill = bar->timerPill();
    ASSERT_NE(pill, nullptr);

    EXPECT_FALSE(pill->showsTracking());
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Start a time-tracking timer"));
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Start timer"));
    // A session started elsewhere changes the pill without the popover.
    tracking.set(true);
    EXPECT_TRUE(pill->showsTracking());
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Show the running timer"));
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Tracking"));
    EXPECT_EQ(reconciles, 0);
    tracking.set(false);

    pill->click();
    ASSERT_TRUE(pill->isPopoverShown());
    EXPECT_EQ(reconciles, 1);
    QFrame *popover = pill->popover();
    EXPECT_EQ(popover->width(), TimerPill::popoverWidth);
    EXPECT_GT(popover->geometry().top(), pill->mapToGlobal(QPoint(0, pill->height())).y() - 1)
        << "opens below the pill";
    EXPECT_FALSE(pill->popoverShowsTrackingPanel());

    // Starting the timer from the idle panel swaps the panel inside the open popover.
    tracking.set(true);
    EXPECT_TRUE(pill->popoverShowsTrackingPanel());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popover->findChildren<QLabel *>().size(), 1);
    EXPECT_EQ(popover->findChild<QLabel *>()->text(), QStringLiteral("running"));
    EXPECT_EQ(panels, (QList<bool>{false, true}));

    pill->click();
    EXPECT_FALSE(pill->isPopoverShown());
    pill->click();
    EXPECT_TRUE(pill->isPopoverShown());
    EXPECT_EQ(reconciles, 2);
    pill->popover()->close();
}

#include "AppBarTest.moc"
