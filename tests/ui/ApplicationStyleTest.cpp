#include "support/ChildProcess.h"
#include "ui/ApplicationStyle.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// A process of its own, in which nothing has read an image yet: exit 0 when its first
// menu bar left Qt's image plugins unloaded.
ORVELO_TEST_CHILD(firstMenuBar)
{
    if (imagePluginLoaded())
        return 2;
    if (args.value(0) == QStringLiteral("application style"))
        QApplication::setStyle(new ApplicationStyle(QApplication::style()->name()));
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    return imagePluginLoaded() ? 1 : 0;
}

} // namespace

TEST(ApplicationStyleTest, TheFirstMenuBarLoadsNoImagePlugin)
{
    const ChildResult plain = runChild(QStringLiteral("firstMenuBar"), {QStringLiteral("plain")});
    ASSERT_NE(plain.exitCode, 2) << plain.output.toStdString();
    EXPECT_EQ(plain.exitCode, 1) << "the desktop's style alone reads its arrow through the plugins";
    const ChildResult styled = runChild(QStringLiteral("firstMenuBar"), {QStringLiteral("application style")});
    EXPECT_EQ(styled.exitCode, 0) << styled.output.toStdString();
}

TEST(ApplicationStyleTest, TheExtensionArrowsAreDrawnAtBothSizesAndOtherIconsAreTheDesktops)
{
    ApplicationStyle style(QApplication::style()->name());
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        SCOPED_TRACE(int(which));
        const QIcon icon = style.standardIcon(which);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(drawn, 8) << "the chevrons show";
    }
    EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton).availableSizes(),
              QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).availableSizes());
}
