#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrvMark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

QImage render(QWidget &widget, QSize size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

int pixelsOf(const QImage &image, QColor color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(OrvMarkTest, ShowsTheBrandImageFittedIntoItsFrame)
{
    OrvMark mark;
    EXPECT_TRUE(mark.showsImage());
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Orvelo"));
    for (int side : {18, 20, 44, 56}) {
        SCOPED_TRACE(side);
        const QImage image = render(mark, QSize(side, side));
        EXPECT_EQ(mark.contentRect(), QRectF(0, 0, side, side));
        EXPECT_GT(image.pixelColor(side / 2, side / 2).alpha(), 0);
    }
    // A frame of another shape fits the image whole and centres it.
    mark.resize(56, 30);
    EXPECT_EQ(mark.contentRect(), QRectF(13, 0, 30, 30));
}

TEST(OrvMarkTest, FallsBackToAPawPrintInTheAccentColour)
{
    QWidget window;
    OrvMark mark(QStringLiteral("/nonexistent/OrvHead.png"), &window);
    EXPECT_FALSE(mark.showsImage());
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Orvelo"));
    EXPECT_GT(pixelsOf(render(mark, QSize(56, 56)), OV::accent.light()), 200);
    setAppearanceOverride(&window, Appearance::Dark);
    EXPECT_GT(pixelsOf(render(mark, QSize(56, 56)), OV::accent.dark()), 200);
}

TEST(LinuxWordingTest, MacWordsBecomeLinuxWords)
{
    struct Case
    {
        const char *mac;
        const char *linux;
    };
    const Case cases[] = {
        {"Bold (⌘B)", "Bold (Ctrl+B)"},
        {"Italic (⌘I)", "Italic (Ctrl+I)"},
        {"⇧⌘6", "Ctrl+Shift+6"},
        {"⌃⌥⌘R", "Ctrl+Alt+Super+R"},
        {"⌥⇧c", "Alt+Shift+C"},
        {"Settings ⌘,", "Settings Ctrl+,"},
        {"hold ⌘ and click", "hold Ctrl and click"},
        {"Captures on this Mac", "Captures on this computer"},
        {"Show in Finder", "Show in file manager"},
        {"Open System Settings", "Open system settings"},
        {"Scale Retina videos to 1×", "Scale HiDPI videos to 1×"},
        {"Show Orvelo Desktop in the menu bar", "Show Orvelo Desktop in the tray"},
        {"Menu bar icon:", "Tray icon:"},
        {"Keep it in the Dock", "Keep it in the taskbar"},
        {"Docker", "Docker"},
        {"Underline", "Underline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(linuxWording(QString::fromUtf8(c.mac)).toStdString(), c.linux);
    }
}
