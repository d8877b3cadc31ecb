#include "shell/PermissionSetupView.h"

#include "shell/PermissionChecker.h"
#include "platform/PermissionProbe.h"
#include "support/FakeClock.h"
#include "support/ScriptedPermissions.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/RXIcon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMap>
#include <QTest>

using namespace std::chrono_literals;
using Permission = PermissionProbe::Permission;

namespace {

using ScriptedProbe = ScriptedPermissions;

struct RowState
{
    bool grantedSymbol;
    bool missingSymbol;
    bool grantedLabel;
    bool button;
    QColor tint;

    bool operator==(const RowState &) const = default;
};

QWidget *row(const PermissionSetupView &view, const char *name)
{
    auto *found = view.findChild<QWidget *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

RowState stateOf(QWidget *row)
{
    const auto visible = [row](const char *name) {
        auto *child = row->findChild<QWidget *>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child && child->isVisible();
    };
    return {visible("grantedSymbol"), visible("missingSymbol"), visible("grantedLabel"),
            visible("grantButton"), row->palette().color(QPalette::Window)};
}

QColor faint(const OVDynamicColor &token)
{
    QColor color = token.light();
    color.setAlpha(13);
    return color;
}

void settle()
{
    // Lets a stopped sleep deliver its queued wake-up before the clock goes away.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(PermissionSetupView, RowsShowEachCombinationOfStates)
{
    const RowState granted{true, false, true, false, faint(OV::green)};
    const RowState missing{false, true, false, true, faint(OV::red)};
    struct Case
    {
        const char *name;
        bool screenRecording;
        bool accessibility;
    };
    const Case cases[] = {
        {"both missing", false, false},
        {"screen granted, accessibility missing", true, false},
        {"screen missing, accessibility granted", false, true},
        {"both granted", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProbe probe;
        probe.set(Permission::ScreenRecording, c.screenRecording);
        probe.set(Permission::Accessibility, c.accessibility);
        PermissionChecker checker(probe);
        FakeClock clock;
        {
            PermissionSetupView view(probe, checker, &clock);
            view.show();
            EXPECT_EQ(view.screenRecordingGranted(), c.screenRecording);
            EXPECT_EQ(view.accessibilityGranted(), c.accessibility);
            EXPECT_EQ(stateOf(row(view, "screenRecordingRow")),
                      c.screenRecording ? granted : missing);
            EXPECT_EQ(stateOf(row(view, "accessibilityRow")), c.accessibility ? granted : missing);
            // Both granted: the panel stays; hiding it is its container's decision.
            EXPECT_TRUE(view.isVisible());
        }
        settle();
    }
}

TEST(PermissionSetupView, ShowsTheTextsWithScreenRecordingFirst)
{
    ScriptedProbe probe;
    PermissionChecker checker(probe);
    FakeClock clock;
    {
        PermissionSetupView view(probe, checker, &clock);
        view.show();
        const auto text = [&](QWidget *parent, const char *name) {
            auto *label = parent->findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("<missing>");
        };
        EXPECT_EQ(text(&view, "title"), QStringLiteral("Permissions Required"));
        EXPECT_EQ(text(&view, "explanation"),
                  QStringLiteral("Orvelo Desktop needs these permissions to capture screenshots "
                                 "and monitor activity."));
        QWidget *screen = row(view, "screenRecordingRow");
        QWidget *accessibility = row(view, "accessibilityRow");
        EXPECT_EQ(text(screen, "name"), QStringLiteral("Screen Recording"));
        EXPECT_EQ(text(screen, "description"), QStringLiteral("For desktop screenshots"));
        EXPECT_EQ(text(accessibility, "name"), QStringLiteral("Accessibility"));
        EXPECT_EQ(text(accessibility, "description"),
                  QStringLiteral("For keyboard/mouse activity"));
        EXPECT_EQ(text(screen, "grantedLabel"), QStringLiteral("Granted"));
        EXPECT_EQ(screen->findChild<OVButton *>(QStringLiteral("grantButton"))->text(),
                  QStringLiteral("Grant Access"));
        EXPECT_LT(screen->geometry().bottom(), accessibility->geometry().top());

        auto *granted = screen->findChild<RXIcon *>(QStringLiteral("grantedSymbol"));
        auto *missing = screen->findChild<RXIcon *>(QStringLiteral("missingSymbol"));
        EXPECT_EQ(granted->icon(), RX(RX::checkboxCircleFill));
        EXPECT_EQ(granted->currentColor(), OV::green.light());
        EXPECT_EQ(missing->icon(), RX(RX::closeCircleFill));
        EXPECT_EQ(missing->currentColor(), OV::red.light());
    }
    settle();
}

TEST(PermissionSetupView, ReReadsEveryTwoSecondsOnlyWhileShown)
{
    ScriptedProbe probe;
    PermissionChecker checker(probe);
    FakeClock clock;
    {
        PermissionSetupView view(probe, checker, &clock);
        QWidget *accessibility = row(view, "accessibilityRow");
        EXPECT_FALSE(view.isRefreshing());
        EXPECT_EQ(clock.sleeperCount(), 0);

        view.show();
        EXPECT_TRUE(view.isRefreshing());

        // Granted in the desktop's settings while the panel is open.
        probe.set(Permission::Accessibility, true);
        clock.advance(1999ms);
        EXPECT_FALSE(view.accessibilityGranted());
        EXPECT_TRUE(stateOf(accessibility).button);
        clock.advance(1ms);
        EXPECT_TRUE(view.accessibilityGranted());
        EXPECT_TRUE(stateOf(accessibility).grantedLabel);
        EXPECT_FALSE(stateOf(accessibility).button);

        // Keeps ticking: a revoked access shows again at the next tick.
        probe.set(Permission::Accessibility, false);
        clock.advance(2s);
        EXPECT_FALSE(view.accessibilityGranted());

        view.hide();
        settle();
        EXPECT_FALSE(view.isRefreshing());
        EXPECT_EQ(clock.sleeperCount(), 0);
        probe.set(Permission::ScreenRecording, true);
        clock.advance(10s);
        EXPECT_FALSE(view.screenRecordingGranted());

        // Shown again: a fresh read at once, then the ticks resume.
        view.show();
        EXPECT_TRUE(view.screenRecordingGranted());
        probe.set(Permission::Accessibility, true);
        clock.advance(2s);
        EXPECT_TRUE(view.accessibilityGranted());
        EXPECT_EQ(clock.sleeperCount(), 1);
    }
    // Destroyed while shown: the loop ends without touching the view.
    settle();
    EXPECT_EQ(clock.sleeperCount(), 0);
    clock.advance(4s);
}

TEST(PermissionSetupView, GrantAccessAsksTheCheckerAndWaitsForTheNextTick)
{
    struct Case
    {
        const char *row;
        Permission permission;
    };
    const Case cases[] = {
        {"screenRecordingRow", Permission::ScreenRecording},
        {"accessibilityRow", Permission::Accessibility},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        ScriptedProbe probe;
        PermissionChecker checker(probe);
        FakeClock clock;
        {
            PermissionSetupView view(probe, checker, &clock);
            view.show();
            QWidget *target = row(view, c.row);
            auto *button = target->findChild<OVButton *>(QStringLiteral("grantButton"));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(probe.opened, QList<Permission>{c.permission});

            // The user grants it; the row changes at the next tick, not on the click.
            probe.set(c.permission, true);
            EXPECT_TRUE(stateOf(target).button);
            clock.advance(2s);
            EXPECT_FALSE(stateOf(target).button);
            EXPECT_TRUE(stateOf(target).grantedLabel);
        }
        settle();
    }
}
