#include "annotation/OrvCapDocument.h"
#include "support/ComposerSopFixture.h"

#include <sys/stat.h>

#include <QFile>

namespace {

using ComposerImportBoundsTest = ComposerSopFixture;

} // namespace

// "Import file…" reads only a regular file and no more than a screenshot may be: a pipe
// or a device chosen in the panel (directly or through a link) would block the window
// or never end.
TEST_F(ComposerImportBoundsTest, OnlyARegularFileOfAScreenshotsSizeIsRead)
{
    open(twoScreenshots());
    const QString fifo = home.path() + u8s("/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToFifo = home.path() + u8s("/link.png");
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString linkToDevice = home.path() + u8s("/zero.png");
    ASSERT_TRUE(QFile::link(u8s("/dev/zero"), linkToDevice));
    // Sparse: one byte past the bound costs no disk.
    const QString huge = home.path() + u8s("/huge.png");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(pngOf({40, 30}, Qt::red)) > 0);
        ASSERT_TRUE(file.resize(OrvCapDocument::maxFileBytes + 1));
    }
    const struct
    {
        QString path;
        const char *says;
    } cases[] = {
        {fifo, "not a regular file"},
        {linkToFifo, "not a regular file"},
        {linkToDevice, "not a regular file"},
        {huge, "larger than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs.titles.clear();
        dialogs.messages.clear();
        dialogs.openPath = c.path;
        session->runSource(ScreenshotSource::importFile, SourceTarget::newShot());
        EXPECT_EQ(session->metadata().shots.size(), 2);
        ASSERT_EQ(dialogs.titles, QStringList{u8s("Could not import image")});
        EXPECT_TRUE(dialogs.messages.constFirst().contains(u8s(c.says)))
            << dialogs.messages.constFirst().toStdString();
    }
}
