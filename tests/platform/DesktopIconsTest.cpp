// Hiding and showing the desktop icons through each desktop's own setting: which
// commands run, how their answers read, and that toggles follow one another.

#include "platform/DesktopIcons.h"

#include "support/TestFiles.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <thread>

#include <QMutex>
#include <QTemporaryDir>

namespace {

using Desktop = DesktopIcons::Desktop;
using Command = DesktopIcons::Command;

QStringList argv(const std::optional<Command> &command)
{
    return command ? QStringList{command->program} + command->arguments : QStringList{};
}

// Answers reads from a setting it keeps and applies writes to it, logging every command.
struct FakeSetting
{
    QMutex mutex;
    QStringList log;
    std::optional<QString> readAnswer = s("true");
    bool shown = true;
    std::chrono::milliseconds readDelay{0};

    DesktopIcons::CommandRunner runner()
    {
        return [this](const Command &command) -> std::optional<QString> {
            const bool isRead = command.arguments.value(0) == u"get";
            if (isRead && readDelay.count() > 0)
                std::this_thread::sleep_for(readDelay);
            QMutexLocker lock(&mutex);
            log.append(argv(command).join(u' '));
            if (isRead)
                return readAnswer ? std::optional<QString>(shown ? s("true") : s("false")) : std::nullopt;
            shown = command.arguments.last() == u"true";
            return QString();
        };
    }
};

} // namespace

TEST(DesktopIconsTest, DesktopIsTheFirstKnownNameOfTheList)
{
    const struct
    {
        const char *variable;
        Desktop desktop;
    } rows[] = {
        {"XFCE", Desktop::xfce},
        {"MATE", Desktop::mate},
        {"X-Cinnamon", Desktop::cinnamon},
        {"ubuntu:GNOME", Desktop::gnome},
        {"Unity:GNOME:xfce", Desktop::gnome},
        {"KDE", Desktop::unknown},
        {"", Desktop::unknown},
    };
    for (const auto &row : rows)
        EXPECT_EQ(DesktopIcons::desktopNamed(s(row.variable)), row.desktop) << row.variable;
}

TEST(DesktopIconsTest, EachDesktopReadsAndWritesItsOwnSetting)
{
    const struct
    {
        Desktop desktop;
        const char *read;
        const char *hide;
        const char *show;
    } rows[] = {
        {Desktop::xfce, "xfconf-query -c xfce4-desktop -p /desktop-icons/style",
         "xfconf-query -c xfce4-desktop -p /desktop-icons/style --create --type int --set 0",
         "xfconf-query -c xfce4-desktop -p /desktop-icons/style --create --type int --set 2"},
        {Desktop::mate, "gsettings get org.mate.background show-desktop-icons",
         "gsettings set org.mate.background show-desktop-icons false",
         "gsettings set org.mate.background show-desktop-icons true"},
        {Desktop::cinnamon, "gsettings get org.nemo.desktop show-desktop-icons",
         "gsettings set org.nemo.desktop show-desktop-icons false",
         "gsettings set org.nemo.desktop show-desktop-icons true"},
        {Desktop::gnome, "gnome-extensions list --enabled", "gnome-extensions disable ding@rastersoft.com",
         "gnome-extensions enable ding@rastersoft.com"},
        {Desktop::unknown, "", "", ""},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(argv(DesktopIcons::readCommand(row.desktop)).join(u' '), s(row.read));
        EXPECT_EQ(argv(DesktopIcons::writeCommand(row.desktop, false)).join(u' '), s(row.hide));
        EXPECT_EQ(argv(DesktopIcons::writeCommand(row.desktop, true)).join(u' '), s(row.show));
    }
}

TEST(DesktopIconsTest, AnswersReadAsHiddenOnlyWhenTheySaySo)
{
    const struct
    {
        Desktop desktop;
        std::optional<QString> output;
        bool shown;
    } rows[] = {
        {Desktop::xfce, s("0"), false},
        {Desktop::xfce, s("2\n"), true},
        {Desktop::mate, s("false\n"), false},
        {Desktop::mate, s("FALSE"), false},
        {Desktop::mate, s("1"), true},
        {Desktop::cinnamon, s("true"), true},
        {Desktop::cinnamon, s("YES"), true},
        {Desktop::cinnamon, s(""), true},
        {Desktop::cinnamon, std::nullopt, true},
        {Desktop::gnome, s("ubuntu-dock@ubuntu.com\nding@rastersoft.com\n"), true},
        {Desktop::gnome, s("ubuntu-dock@ubuntu.com\n"), false},
        {Desktop::gnome, std::nullopt, true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(DesktopIcons::parseShown(row.desktop, row.output), row.shown)
            << int(row.desktop) << " " << row.output.value_or(s("(none)")).toStdString();
}

TEST(DesktopIconsTest, AReadThatCannotRunCountsAsShownSoTheToggleHides)
{
    FakeSetting setting;
    setting.readAnswer.reset();
    DesktopIcons icons(Desktop::mate, setting.runner());
    icons.toggle();
    icons.waitForToggles();
    EXPECT_EQ(setting.log, (QStringList{s("gsettings get org.mate.background show-desktop-icons"),
                                        s("gsettings set org.mate.background show-desktop-icons false")}));
}

TEST(DesktopIconsTest, QuickTogglesRunInOrderEachReadingTheLastWrite)
{
    FakeSetting setting;
    // A slow read would let a second toggle read the same state were they not queued.
    setting.readDelay = std::chrono::milliseconds(50);
    DesktopIcons icons(Desktop::cinnamon, setting.runner());
    icons.toggle();
    icons.toggle();
    icons.waitForToggles();
    EXPECT_EQ(setting.log, (QStringList{s("gsettings get org.nemo.desktop show-desktop-icons"),
                                        s("gsettings set org.nemo.desktop show-desktop-icons false"),
                                        s("gsettings get org.nemo.desktop show-desktop-icons"),
                                        s("gsettings set org.nemo.desktop show-desktop-icons true")}));
    EXPECT_TRUE(setting.shown);
}

namespace {
QStringList loggedLines;
void keepLines(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (QByteArray(context.category) == "com.orvelo.capture.DesktopIcons")
        loggedLines.append(message);
}
} // namespace

TEST(DesktopIconsTest, AnUnknownDesktopRunsNothingAndSaysSoOnce)
{
    int runs = 0;
    DesktopIcons icons(Desktop::unknown, [&runs](const Command &) -> std::optional<QString> {
        ++runs;
        return QString();
    });
    loggedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLines);
    icons.toggle();
    icons.waitForToggles();
    qInstallMessageHandler(previous);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(loggedLines.size(), 1) << loggedLines.join(u'\n').toStdString();
}

// The real runner: a program found on PATH, its output, and one that is not there.
TEST(DesktopIconsTest, ProcessRunnerAnswersOutputOrNothing)
{
    QTemporaryDir bin;
    const QString tool = bin.filePath(s("gsettings"));
    put(tool, "#!/bin/sh\nprintf 'args:%s|' \"$@\"\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    const std::optional<QString> output =
        DesktopIcons::runProcess({s("gsettings"), {s("get"), s("a b"), s("$(x)")}});
    qputenv("PATH", path);
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, s("args:get|args:a b|args:$(x)|")) << "arguments reach the tool as they are";
    EXPECT_FALSE(DesktopIcons::runProcess({s("orvelo-no-such-tool"), {}}));
}
