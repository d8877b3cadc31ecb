// The names of applications in front, from desktop entries in a temporary data folder.

#include "platform/ActiveApplicationSource.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

// Failures show names as text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void writeFile(const QString &path, const char *text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

// Sets the locale the desktop entries' names are picked by, and puts the old one back.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

TEST(ApplicationNameForClass, PicksTheDesktopEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.path() + s("/user/applications");
    const QString system = dir.path() + s("/system/applications");
    QDir().mkpath(user);
    writeFile(user + s("/org.example.Editor.desktop"),
              "# An editor\n"
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Editor\n"
              "Name[de]=Bearbeiter\n"
              "Name[de_DE]=Textbearbeitung\\sPlus\n"
              "StartupWMClass=EditorWin\n"
              "Exec=editor %U\n");
    writeFile(user + s("/editorwin.desktop"), "[Desktop Entry]\nType=Application\nName=By File Name\n");
    writeFile(user + s("/viewer.desktop"), "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n");
    writeFile(user + s("/tools/calc.desktop"), "[Desktop Entry]\nType=Application\nName=Calculator\n");
    writeFile(user + s("/decoy.desktop"),
              "[Desktop Entry]\nType=Application\nName=Decoy\n"
              "[Desktop Action window]\nStartupWMClass=Shadow\nName=Shadow Action\n");
    writeFile(user + s("/player.desktop"), "[Desktop Entry]\nType=Application\nName=Player Here\n");
    writeFile(system + s("/player.desktop"), "[Desktop Entry]\nType=Application\nName=Player There\n");
    writeFile(user + s("/gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    writeFile(system + s("/gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone There\n");
    writeFile(user + s("/site.desktop"), "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");
    writeFile(dir.path() + s("/user/outside.desktop"), "[Desktop Entry]\nType=Application\nName=Outside\n");
    // Reading a FIFO would block for ever; the lookup must pass it by.
    ASSERT_EQ(mkfifo(QFile::encodeName(user + s("/pipe.desktop")).constData(), 0600), 0);

    const LocaleScope locale(QLocale(QLocale::German, QLocale::Austria));
    const struct
    {
        const char *name;
        const char *windowClass;
        const char *expected;
    } rows[] = {
        {"StartupWMClass wins over a file name", "EditorWin", "Bearbeiter"},
        {"StartupWMClass ignores case", "editorwin", "Bearbeiter"},
        {"file name, ignoring case", "VIEWER", "Betrachter"},
        {"entry in a subfolder goes by its desktop id", "tools-calc", "Calculator"},
        {"other groups are not read", "Shadow", "Shadow"},
        {"the first folder wins", "player", "Player Here"},
        {"a hidden entry hides the same id further on", "gone", "gone"},
        {"only applications name a class", "site", "site"},
        {"no match gives the class", "Unmatched", "Unmatched"},
        {"a class never becomes a path", "../outside", "../outside"},
        {"a FIFO is not read", "pipe", "pipe"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(applicationNameForClass(s(row.windowClass), {user, system}), s(row.expected));
    }

    // Name[lang_COUNTRY] before Name[lang] before Name.
    {
        const LocaleScope germany(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(applicationNameForClass(s("EditorWin"), {user}), s("Textbearbeitung Plus"));
    }
    {
        const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(applicationNameForClass(s("EditorWin"), {user}), s("Editor"));
    }
}

// The XDG folders are used when none are given: $XDG_DATA_HOME's first.
TEST(ApplicationNameForClass, ReadsTheXdgFolders)
{
    TempHome home;
    writeFile(home.dataHome() + s("/applications/orv-probe.desktop"),
              "[Desktop Entry]\nType=Application\nName=Probe\nStartupWMClass=OrvProbeWindow\n");
    EXPECT_EQ(applicationNameForClass(s("OrvProbeWindow")), s("Probe"));
}

} // namespace
