#include "account/KeychainStore.h"
#include "app/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/MainSection.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace {

TEST(MainSection, AttributesAndRawValues)
{
    const struct
    {
        MainSection section;
        QString raw;
        QString title;
        RX::Glyph icon;
        bool hasSubtitle;
    } cases[] = {
        {MainSection::screenshot, QStringLiteral("screenshot"), QStringLiteral("Screenshot"), RX::crop, true},
        {MainSection::record, QStringLiteral("record"), QStringLiteral("Record"), RX::vidicon, true},
        {MainSection::sop, QStringLiteral("sop"), QStringLiteral("SOP"), RX::route, true},
        {MainSection::dailyReport, QStringLiteral("dailyReport"), QStringLiteral("Report"), RX::clipboard, true},
        {MainSection::drawings, QStringLiteral("drawings"), QStringLiteral("Drawings"), RX::file, true},
        {MainSection::settings, QStringLiteral("settings"), QStringLiteral("Settings"), RX::settings3, false},
        {MainSection::about, QStringLiteral("about"), QStringLiteral("About"), RX::information, false},
    };
    ASSERT_EQ(MainSections::allCases().size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(MainSections::allCases().at(i), c.section);
        EXPECT_EQ(MainSections::rawValue(c.section), c.raw);
        EXPECT_EQ(MainSections::fromRawValue(c.raw), c.section);
        EXPECT_EQ(MainSections::title(c.section), c.title);
        EXPECT_EQ(MainSections::icon(c.section), c.icon);
        EXPECT_EQ(!MainSections::subtitle(c.section).isEmpty(), c.hasSubtitle);
    }
    EXPECT_EQ(MainSections::subtitle(MainSection::sop),
              QStringLiteral("Standard operating procedures saved to Orvelo."));
    for (const QString &bad : {QStringLiteral("Screenshot"), QString(), QStringLiteral(" sop")})
        EXPECT_FALSE(MainSections::fromRawValue(bad)) << bad.toStdString();
}

TEST(MainSection, TopSectionsFollowTheDrawingsSetting)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/com.orvelo.capture/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);

    const QList<MainSection> four{MainSection::screenshot, MainSection::record, MainSection::sop,
                                  MainSection::dailyReport};
    EXPECT_EQ(MainSections::topSections(settings), four);
    settings.setDrawingsEnabled(true);
    EXPECT_EQ(MainSections::topSections(settings), four + QList<MainSection>{MainSection::drawings});
}

} // namespace
