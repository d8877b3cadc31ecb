#include "composer/ComposerCollapsible.h"

#include "ui/FontRegistrar.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// One section in a column as wide as the composer's left column, with the owner's
// state wired as the composer wires it.
class ComposerCollapsibleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        window.resize(300, 400);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        content = new QWidget;
        content->setMinimumHeight(120);
        section = new ComposerCollapsible(QStringLiteral("SOP Info"), content);
        column->addWidget(section);
        column->addStretch();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void ownTheState()
    {
        QObject::connect(section, &ComposerCollapsible::toggled, section,
                         [this](bool expanded) { section->setExpanded(expanded); });
    }

    RX chevron() const { return section->header()->findChild<RXIcon *>()->icon(); }

    QWidget window;
    QWidget *content = nullptr;
    ComposerCollapsible *section = nullptr;
};

} // namespace

TEST_F(ComposerCollapsibleTest, TitleInCapitalsChevronAndContentFollowTheState)
{
    const auto *title = section->header()->findChild<TokenLabel *>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("SOP INFO"));
    EXPECT_EQ(section->title(), QStringLiteral("SOP Info"));

    struct Case
    {
        const char *name;
        bool expanded;
        RX chevron;
    };
    const Case cases[] = {
        {"collapsed at first", false, RX::arrowRightS},
        {"expanded", true, RX::arrowDownS},
        {"collapsed again", false, RX::arrowRightS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expanded != section->isExpanded())
            section->setExpanded(c.expanded);
        EXPECT_EQ(chevron(), c.chevron);
        EXPECT_EQ(content->isVisible(), c.expanded);
        QTest::qWait(0);
        window.layout()->activate();
        const int below = section->header()->height() + 2;
        if (c.expanded)
            EXPECT_GE(section->height(), below + content->minimumHeight());
        else
            EXPECT_EQ(section->height(), below); // only the header and its rule
    }
}

TEST_F(ComposerCollapsibleTest, AClickAnywhereOnTheBandAsksTheOwnerToFlipIt)
{
    QSignalSpy toggled(section, &ComposerCollapsible::toggled);
    QAbstractButton *header = section->header();
    const QRect band = header->rect();
    ASSERT_EQ(band.width(), 300);
    const QWidget *icon = header->findChild<RXIcon *>();
    const QWidget *title = header->findChild<TokenLabel *>();
    struct Case
    {
        const char *name;
        QPoint point; // in the header
    };
    const Case cases[] = {
        {"on the chevron", icon->geometry().center()},
        {"on the title", title->geometry().center()},
        {"in the padding's corner", QPoint(1, 1)},
        {"right of the title", QPoint(band.width() - 20, band.height() / 2)},
        {"at the bottom edge", QPoint(band.width() / 2, band.height() - 1)},
    };
    // Without an owner nothing changes: the section only asks.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toggled.clear();
        QTest::mouseClick(header, Qt::LeftButton, {}, c.point);
        ASSERT_EQ(toggled.size(), 1);
        EXPECT_EQ(toggled.at(0).at(0).toBool(), true);
        EXPECT_FALSE(section->isExpanded());
        EXPECT_FALSE(content->isVisible());
    }

    ownTheState();
    bool expected = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expected = !expected;
        QTest::mouseClick(header, Qt::LeftButton, {}, c.point);
        EXPECT_EQ(section->isExpanded(), expected);
        EXPECT_EQ(content->isVisible(), expected);
        EXPECT_EQ(chevron(), expected ? RX(RX::arrowDownS) : RX(RX::arrowRightS));
    }
}

TEST_F(ComposerCollapsibleTest, ClicksOutsideTheBandDoNotToggle)
{
    ownTheState();
    section->setExpanded(true);
    QTest::qWait(0);
    window.layout()->activate();
    QSignalSpy toggled(section, &ComposerCollapsible::toggled);
    const int headerHeight = section->header()->height();
    QTest::mouseClick(section, Qt::LeftButton, {}, QPoint(150, headerHeight + 1)); // the rule
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(150, 60));
    // Pressed on the band, released below it: no click.
    QTest::mousePress(section->header(), Qt::LeftButton, {}, QPoint(150, 5));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(150, 60));
    EXPECT_EQ(toggled.size(), 0);
    EXPECT_TRUE(section->isExpanded());
}

TEST_F(ComposerCollapsibleTest, TheBandDarkensUnderThePointer)
{
    QAbstractButton *header = section->header();
    const QPoint corner(2, 2);
    const QColor resting = header->grab().toImage().pixelColor(corner);
    QTest::mouseMove(header, QPoint(150, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->isHeaderHovered(); }));
    EXPECT_EQ(header->cursor().shape(), Qt::PointingHandCursor);
    const QColor hovered = header->grab().toImage().pixelColor(corner);
    // The accent (navy in the light appearance) at a higher opacity: darker.
    EXPECT_LT(hovered.lightness(), resting.lightness());
    QTest::mouseMove(&window, QPoint(150, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->isHeaderHovered(); }));
}
