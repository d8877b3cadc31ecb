#include "account/AccountFixture.h"
#include "account/AvatarService.h"
#include "account/FeaturePlaceholderView.h"
#include "account/ProfileAvatarButton.h"
#include "ui/OVButton.h"
#include "ui/RXIcon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

class AccountViewsTest : public ::testing::Test, protected AccountFixture
{
protected:
    std::unique_ptr<ProfileAvatarButton> makeButton(const QString &name, const QString &server,
                                                    bool tracking)
    {
        auto button = std::make_unique<ProfileAvatarButton>(gate, avatar, name, server, tracking);
        button->show();
        return button;
    }

    static QString server() { return QStringLiteral("https://erp.example.com:8069/odoo"); }

    AvatarService avatar{settings, center, &network,
                         home.dataHome() + QStringLiteral("/OrveloCapture/avatar.img")};
};

} // namespace

TEST_F(AccountViewsTest, PlaceholdersNameTheirSectionAndLeadToTheSignInScreen)
{
    const struct
    {
        MainSection section;
        RX glyph;
        QString title;
        QString sentence;
    } rows[] = {
        {MainSection::screenshot, RX::crop, QStringLiteral("Screenshot"),
         QStringLiteral("Log in to take screenshots with Orvelo Desktop, annotate them and keep "
                        "them in one gallery.")},
        {MainSection::record, RX::vidicon, QStringLiteral("Record"),
         QStringLiteral("Log in to record your screen, a window or a region \u2014 with audio, "
                        "camera and live captions.")},
        {MainSection::sop, RX::route, QStringLiteral("SOP"),
         QStringLiteral("Log in to create standard operating procedures and save them to Orvelo.")},
        {MainSection::dailyReport, RX::clipboard, QStringLiteral("Report"),
         QStringLiteral("Log in to write your daily construction report \u2014 site activities, "
                        "crew and photos.")},
        {MainSection::drawings, RX::file, QStringLiteral("Drawings"),
         QStringLiteral(
             "Log in to browse your project's current drawing set and keep it available offline.")},
        {MainSection::settings, RX::settings3, QStringLiteral("Settings"),
         QStringLiteral("Log in to change your Orvelo Desktop settings.")},
        {MainSection::about, RX::information, QStringLiteral("About"),
         QStringLiteral("Log in to use Orvelo Desktop.")},
    };
    // A prompt set before a section was chosen stays for the sign-in screen.
    gate.ensureLoggedIn(AuthGate::Reason::expired);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        gate.setPlaceholderSection(row.section);
        FeaturePlaceholderView view(row.section, gate);
        EXPECT_EQ(view.findChild<RXIcon *>(QStringLiteral("placeholderGlyph"))->icon(), row.glyph);
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("placeholderTitle"))->text(), row.title);
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("placeholderSentence"))->text(),
                  row.sentence);
        for (const QLabel *label : view.findChildren<QLabel *>())
            EXPECT_NE(label->text(), AuthGate::prompt(AuthGate::Reason::expired))
                << "no gate message here";

        view.findChild<OVButton *>(QStringLiteral("placeholderLogin"))->click();
        EXPECT_FALSE(gate.placeholderSection());
        EXPECT_EQ(gate.message(), AuthGate::prompt(AuthGate::Reason::expired));
    }
}

TEST_F(AccountViewsTest, MenuShowsNameAndHostAndRefusesToLogOutWhileTheTimerRuns)
{
    signIn(server(), QStringLiteral("k"), QStringLiteral("Ada King"));
    bool tracking = true;
    gate.isTracking = [&] { return tracking; };

    {
        const auto button = makeButton(QStringLiteral("Ada King"), server(), true);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Ada King"));
        button->click();
        ASSERT_TRUE(button->isMenuShown());
        QFrame *menu = button->menu();
        EXPECT_EQ(menu->findChild<QLabel *>(QStringLiteral("accountName"))->text(),
                  QStringLiteral("Ada King"));
        EXPECT_EQ(menu->findChild<QLabel *>(QStringLiteral("accountHost"))->text(),
                  QStringLiteral("erp.example.com"));
        auto *logOut = menu->findChild<OVButton *>(QStringLiteral("logOutButton"));
        EXPECT_FALSE(logOut->isEnabled());
        EXPECT_TRUE(menu->findChild<QLabel *>(QStringLiteral("trackingHint"))->isVisible());
        EXPECT_EQ(menu->findChild<QLabel *>(QStringLiteral("trackingHint"))->text(),
                  QStringLiteral("Stop the timer before logging out."));

        // Should the action still run, the timer check at the moment of the click refuses it.
        button->logOut();
        EXPECT_TRUE(gate.isLoggedIn());
        EXPECT_EQ(storedKey(), QStringLiteral("k"));
    }

    // The timer stopped: the main window builds the button again.
    tracking = false;
    const auto button = makeButton(QStringLiteral("Ada King"), server(), false);
    button->click();
    QFrame *menu = button->menu();
    auto *logOut = menu->findChild<OVButton *>(QStringLiteral("logOutButton"));
    EXPECT_TRUE(logOut->isEnabled());
    EXPECT_FALSE(menu->findChild<QLabel *>(QStringLiteral("trackingHint"))->isVisible());
    int signedOut = 0;
    gate.onLoggedOut = [&] { ++signedOut; };
    defaults.set(SettingsKeys::odooDb, QStringLiteral("main"));
    logOut->click();

    EXPECT_FALSE(button->isMenuShown());
    EXPECT_FALSE(gate.isLoggedIn());
    EXPECT_EQ(signedOut, 1);
    EXPECT_FALSE(gate.message());
    EXPECT_TRUE(storedKey().isEmpty());
    EXPECT_EQ(stored(SettingsKeys::odooDb), QString());
    EXPECT_EQ(stored(SettingsKeys::connectedUserName), QString());
    EXPECT_EQ(stored(SettingsKeys::odooUrl), server())
        << "the address stays for the sign-in screen";
}

TEST_F(AccountViewsTest, AnonymousMenuAndHostlessServer)
{
    const auto button = makeButton(QString(), QStringLiteral("not an address"), false);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Account"));
    button->click();
    EXPECT_EQ(button->menu()->findChild<QLabel *>(QStringLiteral("accountName"))->text(),
              QStringLiteral("Logged in"));
    EXPECT_FALSE(button->menu()->findChild<QLabel *>(QStringLiteral("accountHost")));
    // A second click closes the open menu.
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isMenuShown(); }, 5000));
}

TEST_F(AccountViewsTest, ButtonShowsInitialsUntilThePictureArrives)
{
    const auto button = makeButton(QStringLiteral("Ada King Lovelace"), QString(), false);
    const QImage initials = button->grab().toImage();
    const QPoint centre(button->width() / 2, button->height() / 2);
    // The orange circle with white letters.
    bool sawOrange = false;
    for (int x = centre.x() - 12; x < centre.x() + 12; ++x) {
        const QColor pixel =
            initials.pixelColor(x * initials.width() / button->width(),
                                (centre.y() - 11) * initials.height() / button->height());
        sawOrange = sawOrange || (pixel.red() > 200 && pixel.green() < 140 && pixel.blue() < 90);
    }
    EXPECT_TRUE(sawOrange);

    // A picture cached by an earlier launch replaces the initials.
    const QString cache = home.dataHome() + QStringLiteral("/OrveloCapture/avatar.img");
    QImage blue(40, 40, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QDir().mkpath(QFileInfo(cache).absolutePath());
    ASSERT_TRUE(blue.save(cache, "PNG"));
    AvatarService cached(settings, center, &network, cache);
    ProfileAvatarButton withPicture(gate, cached, QStringLiteral("Ada"), QString(), false);
    const QImage picture = withPicture.grab().toImage();
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);
}
