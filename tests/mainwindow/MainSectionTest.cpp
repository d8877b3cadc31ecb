#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "shell/MainSection.h"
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
        QString subtitle;
    } cases[] = {
        {MainSection::screenshot, QStringLiteral("screenshot"), QStringLiteral("Screenshot"), RX::crop,
         QStringLiteral("Capture, then annotate — your shots collect below.")},
        {MainSection::record, QStringLiteral("record"), QStringLiteral("Record"), RX::vidicon,
         QStringLiteral("Screen, window or region — with audio, camera and live captions.")},
        {MainSection::sop, QStringLiteral("sop"), QStringLiteral("SOP"), RX::route,
         QStringLiteral("Standard operating procedures saved to Orvelo.")},
        {MainSection::dailyReport, QStringLiteral("dailyReport"), QStringLiteral("Report"), RX::clipboard,
         QStringLiteral("Daily construction report — activities and photos.")},
        {MainSection::drawings, QStringLiteral("drawings"), QStringLiteral("Drawings"), RX::file,
         QStringLiteral("The current drawing set of a project — open a sheet, or keep the set offline.")},
        {MainSection::settings, QStringLiteral("settings"), QStringLiteral("Settings"), RX::settings3, QString()},
        {MainSection::about, QStringLiteral("about"), QStringLiteral("About"), RX::information, QString()},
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
        EXPECT_EQ(MainSections::subtitle(c.section), c.subtitle);
    }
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
