#include "history/DesktopFileManager.h"

#include "support/FileManagerStandIn.h"
#include "support/FolderOpenRecorder.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <string>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

std::string lines(const QStringList &list)
{
    return list.join(u'\n').toStdString();
}

class DesktopFileManagerTest : public ::testing::Test
{
protected:
    // Creates `relative` (and its folders) under the temporary folder.
    QString createFile(const QString &relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

    static bool fileManagerNameIsFree()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        return !bus->isServiceRegistered(FileManagerStandIn::serviceName).value() &&
               !bus->activatableServiceNames().value().contains(FileManagerStandIn::serviceName);
    }

    TempHome home; // before the recorder, which installs itself there
    FolderOpenRecorder opened;
    QTemporaryDir dir;
};

TEST_F(DesktopFileManagerTest, RevealSendsTheFilesURIAndOpensNoFolder)
{
    // The file manager gets a URI it can parse back to the same file: every byte that is
    // not plain in a URI path is percent-encoded, UTF-8 first.
    struct Row
    {
        const char *name;
        QString relative;
        QString encoded;
    };
    const Row rows[] = {
        {"space and accented letter", QStringLiteral("Mes captures/\u00c9cran 1.png"),
         QStringLiteral("Mes%20captures/%C3%89cran%201.png")},
        {"characters that end or escape a path", QStringLiteral("50% off #2?.png"),
         QStringLiteral("50%25%20off%20%232%3F.png")},
    };
    const QString marker = dir.filePath(QStringLiteral("marker"));
    QDir().mkpath(marker);
    qsizetype markers = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FileManagerStandIn fileManager;
        ASSERT_TRUE(fileManager.start()) << fileManager.errorString().toStdString();

        DesktopFileManager::revealFile(createFile(row.relative));

        ASSERT_TRUE(fileManager.waitForCalls());
        const QString expected = QStringLiteral("file://") + dir.path() + u'/' + row.encoded;
        const QList<FileManagerStandIn::Call> calls = fileManager.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].method.toStdString(), "ShowItems");
        EXPECT_EQ(lines(calls[0].uris), expected.toStdString());

        // Once the answer has been handled, a mistaken fallback would already have started
        // its opener; a folder opened now is recorded after that one.
        ASSERT_TRUE(fileManager.waitUntilAnswersDelivered());
        DesktopFileManager::openFolder(marker);
        ASSERT_TRUE(opened.waitForFolders(++markers));
        EXPECT_EQ(lines(opened.folders()), lines(QStringList(markers, marker)));
    }
}

TEST_F(DesktopFileManagerTest, WithoutAFileManagerTheFilesFolderOpens)
{
    {
        // One that came and left must not keep the name.
        FileManagerStandIn fileManager;
        ASSERT_TRUE(fileManager.start()) << fileManager.errorString().toStdString();
    }
    ASSERT_TRUE(fileManagerNameIsFree());
    const QString file = createFile(QStringLiteral("Mes captures/\u00c9cran 1.png"));

    DesktopFileManager::revealFile(file);

    ASSERT_TRUE(opened.waitForFolders());
    EXPECT_EQ(lines(opened.folders()), dir.filePath(QStringLiteral("Mes captures")).toStdString());
}

} // namespace
