#include "platform/DesktopEntry.h"
#include "support/TempHome.h"
#include "support/ToolRun.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(DesktopEntry, InstalledFilesAreValidAndClaimOurTypesAndScheme)
{
    TempHome home;
    // A path with characters the Exec key must escape.
    const QString executable = home.path() + QStringLiteral("/My \"Apps\"/$HOME/OrveloCapture");
    ASSERT_TRUE(DesktopEntry::installForCurrentUser(executable));
    ASSERT_TRUE(DesktopEntry::enableAutostart(executable));

    for (const QString &path : {DesktopEntry::launcherPath(), DesktopEntry::autostartPath()}) {
        SCOPED_TRACE(path.toStdString());
        const ToolRun validate = runTool(QStringLiteral("desktop-file-validate"), {path});
        EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString() << validate.errors.toStdString();
    }
    QFile launcher(DesktopEntry::launcherPath());
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
    const QByteArray entry = launcher.readAll();
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/orvelo-desktop;application/x-orvcap;"
                               "application/x-orvtour;"));
    EXPECT_TRUE(entry.contains(R"(Exec="/)")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(R"(/My \"Apps\"/\$HOME/OrveloCapture" %U)")) << entry.toStdString();

    // A plain path stays unquoted, so launchers that split the line on spaces without
    // reading quotes run it too.
    const QString plain = home.path() + QStringLiteral("/bin/OrveloCapture");
    ASSERT_TRUE(DesktopEntry::installForCurrentUser(plain));
    const ToolRun validatePlain = runTool(QStringLiteral("desktop-file-validate"), {DesktopEntry::launcherPath()});
    EXPECT_EQ(validatePlain.exitCode, 0) << validatePlain.output.toStdString();
    QFile plainLauncher(DesktopEntry::launcherPath());
    ASSERT_TRUE(plainLauncher.open(QIODevice::ReadOnly));
    EXPECT_TRUE(plainLauncher.readAll().contains("\nExec=" + plain.toUtf8() + " %U\n"));

    // The shared MIME database of the temporary home now knows both document types.
    QFile sample(home.path() + QStringLiteral("/x.orvcap"));
    ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
    sample.write("bplist00");
    sample.close();
    const ToolRun query = runTool(QStringLiteral("xdg-mime"),
                                  {QStringLiteral("query"), QStringLiteral("filetype"), sample.fileName()});
    EXPECT_EQ(query.output.trimmed(), QByteArray("application/x-orvcap"));
    const ToolRun handler = runTool(QStringLiteral("xdg-mime"),
                                    {QStringLiteral("query"), QStringLiteral("default"),
                                     QStringLiteral("x-scheme-handler/orvelo-desktop")});
    EXPECT_EQ(handler.output.trimmed(), QByteArray("com.orvelo.capture.desktop"));
}
