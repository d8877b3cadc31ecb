#include "shell/AboutView.h"

#include "BuildSettings.h"
#include "api/OdooAPIClient.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "ui/OVButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

// An About page whose browser, documentation links and update seams only record.
struct Fixture
{
    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist")};
    QList<QUrl> opened;     // straight to the browser
    QList<QUrl> docsOpened; // through the documentation links
    int updateChecks = 0;
    DocsLinks docs{{[] { return false; }, [] { return std::unique_ptr<OdooAPIClient>(); },
                    [this](const QUrl &url) { docsOpened.append(url); }}};

    AboutView::Hooks hooks(bool withUpdates)
    {
        AboutView::Hooks h;
        h.openUrl = [this](const QUrl &url) { opened.append(url); };
        if (withUpdates)
            h.checkForUpdates = [this] { ++updateChecks; };
        return h;
    }
};

OVButton *button(const AboutView &view, const QString &text)
{
    auto *found = view.findChild<OVButton *>(text);
    EXPECT_NE(found, nullptr) << text.toStdString();
    return found;
}

QStringList rowLabels(const AboutView &view)
{
    QStringList labels;
    const auto found = view.findChildren<QLabel *>(QStringLiteral("rowLabel"));
    for (QLabel *label : found)
        labels.append(label->text());
    return labels;
}

} // namespace

TEST(AboutView, VersionStringUsesTheShortVersionOrZeros)
{
    struct Case
    {
        const char *name;
        QString version;
        QString expected;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("1.4.2"), QStringLiteral("Version 1.4.2")},
        {"kept exactly as stored", QStringLiteral("2.0.0-beta.1 "),
         QStringLiteral("Version 2.0.0-beta.1 ")},
        {"none", QString(), QStringLiteral("Version 0.0.0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutView::versionString(c.version), c.expected);
    }
    const QString built = QString::fromUtf8(BuildSettings::applicationVersion);
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(AboutView::versionString(), QStringLiteral("Version ") + built);

    Fixture f;
    AboutView view(f.docs, f.defaults, f.hooks(true));
    const auto text = [&](const char *name) {
        auto *label = view.findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(text("productName"), QStringLiteral("Orvelo Desktop"));
    EXPECT_EQ(text("version"), AboutView::versionString());
    EXPECT_EQ(text("copyright"), AboutView::copyrightLine);
}

TEST(AboutView, EachButtonOpensItsPageOrRunsItsAction)
{
    struct Case
    {
        QString button;
        OVButtonKind kind;
        QList<QUrl> opened;
        QList<QUrl> docsOpened;
        int updateChecks;
    };
    const QUrl vendor(QString::fromUtf8(BuildSettings::vendorWebBase));
    const auto vendorPage = [&](const char *path) {
        return QUrl(vendor.toString() + QString::fromLatin1(path));
    };
    const Case cases[] = {
        {QStringLiteral("Release Notes"), OVButtonKind::normal, {vendorPage("/downloads")}, {}, 0},
        {QStringLiteral("Documentation"),
         OVButtonKind::normal,
         {},
         {DocsLinks::plainPageURL(DocsLinks::desktopDocsPath)},
         0},
        {QStringLiteral("Privacy Policy"),
         OVButtonKind::normal,
         {},
         {DocsLinks::plainPageURL(DocsLinks::privacyPolicyPath)},
         0},
        {QStringLiteral("Terms & Conditions"),
         OVButtonKind::normal,
         {},
         {DocsLinks::plainPageURL(DocsLinks::termsPath)},
         0},
        {QStringLiteral("Refer a Friend"), OVButtonKind::normal, {vendorPage("/refer")}, {}, 0},
        {QStringLiteral("Report an Issue"),
         OVButtonKind::primary,
         {QUrl(QStringLiteral("https://erp.example.com/support/report?platform=macos"))},
         {},
         0},
        {QStringLiteral("Check for Updates…"), OVButtonKind::primary, {}, {}, 1},
    };
    EXPECT_EQ(vendorPage("/refer"), QUrl(QStringLiteral("https://www.orvelo.com/refer")));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        Fixture f;
        f.defaults.set(SettingsKeys::odooUrl, QStringLiteral("https://erp.example.com"));
        AboutView view(f.docs, f.defaults, f.hooks(true));
        view.show();
        OVButton *b = button(view, c.button);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->buttonStyle(), (OVButtonStyle{c.kind, true, false}));
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(f.opened, c.opened);
        EXPECT_EQ(f.docsOpened, c.docsOpened);
        EXPECT_EQ(f.updateChecks, c.updateChecks);
    }
}

TEST(AboutView, RowsAndTheLaterUpdateSeams)
{
    {
        // No updater yet: the check is offered but cannot run, and there is no channel row.
        Fixture f;
        AboutView view(f.docs, f.defaults, f.hooks(false));
        view.show();
        EXPECT_EQ(rowLabels(view),
                  (QStringList{QStringLiteral("Links:"), QStringLiteral("Support:"),
                               QStringLiteral("Updates:")}));
        OVButton *check = button(view, QStringLiteral("Check for Updates…"));
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(check->isVisible());
        EXPECT_FALSE(check->isEnabled());
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_EQ(f.updateChecks, 0);
    }
    {
        // The channel row comes last, below the update check, inside the page.
        Fixture f;
        AboutView::Hooks hooks = f.hooks(true);
        QPointer<QWidget> channelRow;
        hooks.makeUpdateChannelRow = [&](QWidget *parent) {
            channelRow = new QLabel(QStringLiteral("Update channel:"), parent);
            return channelRow.data();
        };
        AboutView view(f.docs, f.defaults, hooks);
        view.resize(700, 800);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(channelRow);
        EXPECT_TRUE(view.page()->isAncestorOf(channelRow));
        EXPECT_TRUE(channelRow->isVisible());
        OVButton *check = button(view, QStringLiteral("Check for Updates…"));
        ASSERT_NE(check, nullptr);
        EXPECT_GT(channelRow->mapTo(view.page(), QPoint()).y(),
                  check->mapTo(view.page(), QPoint()).y());
    }
}

TEST(AboutView, ReportsIssuesOnlyOnAWebServerAddress)
{
    const QString page = QStringLiteral("/support/report?platform=macos");
    struct Case
    {
        const char *name;
        std::optional<QString> stored; // nothing: the key is absent
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"https", QStringLiteral("https://erp.example.com"),
         QStringLiteral("https://erp.example.com") + page},
        {"http with port", QStringLiteral("http://10.0.0.5:8069"),
         QStringLiteral("http://10.0.0.5:8069") + page},
        {"trailing slashes and spaces", QStringLiteral("  https://erp.example.com//  \n"),
         QStringLiteral("https://erp.example.com") + page},
        {"path prefix kept", QStringLiteral("https://erp.example.com/odoo/"),
         QStringLiteral("https://erp.example.com/odoo") + page},
        {"absent", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"only spaces and slashes", QStringLiteral(" / // "), std::nullopt},
        {"no scheme", QStringLiteral("erp.example.com"), std::nullopt},
        {"file", QStringLiteral("file:///etc/passwd"), std::nullopt},
        {"javascript", QStringLiteral("javascript:alert(1)"), std::nullopt},
        {"ftp", QStringLiteral("ftp://erp.example.com"), std::nullopt},
        {"own scheme", QStringLiteral("orvelo-desktop://settings"), std::nullopt},
        {"no host", QStringLiteral("https:///path"), std::nullopt},
        {"query would swallow the page", QStringLiteral("https://erp.example.com/?db=x"),
         std::nullopt},
        {"fragment would swallow the page", QStringLiteral("https://erp.example.com/#x"),
         std::nullopt},
        {"not an address", QStringLiteral("https://exa mple.com"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.stored)
            f.defaults.set(SettingsKeys::odooUrl, *c.stored);
        AboutView view(f.docs, f.defaults, f.hooks(true));
        view.show();
        OVButton *report = button(view, QStringLiteral("Report an Issue"));
        ASSERT_NE(report, nullptr);
        QTest::mouseClick(report, Qt::LeftButton);
        const QList<QUrl> expected = c.expected ? QList<QUrl>{QUrl(*c.expected)} : QList<QUrl>{};
        EXPECT_EQ(f.opened, expected);
        EXPECT_TRUE(f.docsOpened.isEmpty());
    }
}

TEST(AboutView, PageStaysAtTheLeadingEdgeAtMost640WideAndScrolls)
{
    Fixture f;
    AboutView view(f.docs, f.defaults, f.hooks(true));
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    view.resize(1000, 260);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.page()->width(), AboutView::maxPageWidth);
    EXPECT_EQ(view.page()->mapTo(view.viewport(), QPoint()), QPoint(0, 0));
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);

    // Narrower than the page: the page follows the window.
    view.resize(500, 2000);
    QCoreApplication::processEvents();
    EXPECT_LE(view.page()->width(), view.viewport()->width());
    EXPECT_EQ(view.page()->x(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}
