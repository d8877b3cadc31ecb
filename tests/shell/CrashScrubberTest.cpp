#include "shell/CrashScrubber.h"
#include "support/TempHome.h"

#include <QDir>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

struct Row
{
    const char *name;
    const char *in;
    const char *out;
};

void expectRows(const CrashScrubber &scrubber, std::initializer_list<Row> rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scrubber.scrub(QString::fromUtf8(row.in)).toStdString(), row.out);
    }
}

QString scrubbedLoginName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

const QStringList ownDomains{QStringLiteral("orvelo.app"), QStringLiteral("orvelo-cloud.net")};

} // namespace

TEST(CrashScrubberTest, RewritesEveryKindOfPersonalText)
{
    const CrashScrubber scrubber({}, ownDomains);
    expectRows(scrubber, {
        // Home folders
        {"windows backslashes", R"(C:\Users\jane\Documents\notes)", R"(~\Documents\notes)"},
        {"windows escaped backslashes", R"(open C:\\Users\\jane\\AppData)", R"(open ~\\AppData)"},
        {"windows forward slashes", "D:/Users/jane/x", "~/x"},
        {"windows lower case", R"(c:\users\jane\x)", R"(~\x)"},
        {"mac home with a pdf", "/Users/jane/Documents/Q3 plan.pdf", "~/Documents/[file]"},
        {"linux home", "/home/jane/.config/app", "~/.config/app"},
        // Addresses
        {"url in a sentence", "failed to load https://api.example.com/v1/items?id=7 now",
         "failed to load [url] now"},
        {"url ends at a parenthesis", "(see ftp://files.example.org/a)", "(see [url])"},
        {"url ends at a bracket", "[sftp://h.example.org/a]", "[[url]]"},
        {"url ends at a quote", R"(href="https://x.example.com/p" id)", R"(href="[url]" id)"},
        {"ipv4", "peer 192.168.1.20:443 reset", "peer [ip]:443 reset"},
        {"email", "mail jane.doe+crash@example.com now", "mail [email] now"},
        // Hosts
        {"own domain", "connect to eu-1.orvelo.app failed", "connect to [server] failed"},
        {"own domain ignores case", "EU-1.ORVELO.APP", "[server]"},
        {"own domain with hyphen", "api.orvelo-cloud.net", "[server]"},
        {"own domain dot is literal", "api.orveloxapp", "api.orveloxapp"},
        {"own domain needs a label", "orvelo.app", "orvelo.app"},
        {"host under a common domain", "db.internal.example.net down", "[server] down"},
        {"host in capitals", "DB.INTERNAL.EXAMPLE.NET down", "[server] down"},
        {"host followed by a hyphen", "cache.example.com-old", "cache.example.com-old"},
        {"unlisted top-level domain", "printer.lan", "printer.lan"},
        // Files
        {"file after a separator", "/var/log/report final.txt", "/var/log/[file]"},
        {"file after a backslash", R"(E:\shared\Budget 2024.xlsx)", R"(E:\shared\[file])"},
        {"bare file name", "opened Budget_2024.xlsx today", "opened [file] today"},
        {"own document types", "tour.orvtour and shot.orvcap", "[file] and [file]"},
        {"unknown extension stays", "libfoo.so.6", "libfoo.so.6"},
        // Tokens
        {"long token", "token ghp_abcdefghijklmnop1234567890XY end", "token [secret] end"},
        {"exactly 24 characters", "k=abcdefghij1234567890abcd", "k=[secret]"},
        {"23 characters stay", "k=abcdefghij1234567890abc", "k=abcdefghij1234567890abc"},
        {"no digit stays", "abcdefghijklmnopqrstuvwxyzab", "abcdefghijklmnopqrstuvwxyzab"},
        {"no letter stays", "123456789012345678901234567", "123456789012345678901234567"},
        {"token after a dot", "x.abcdefghij1234567890abcd", "x.[secret]"},
        // Nothing to do
        {"plain text", "Segmentation fault in render()", "Segmentation fault in render()"},
        {"empty", "", ""},
    });
}

TEST(CrashScrubberTest, EarlierRulesWinOverLaterOnes)
{
    const CrashScrubber scrubber({}, ownDomains);
    expectRows(scrubber, {
        {"url before own domain", "https://eu.orvelo.app/api", "[url]"},
        {"url before host", "see https://docs.example.com/page.html", "see [url]"},
        {"email before host", "jane@mail.example.com", "[email]"},
        {"ip before host", "10.0.0.1.example.com", "[ip].[server]"},
    });
}

TEST(CrashScrubberTest, OwnDomainRuleFollowsTheConfiguredList)
{
    expectRows(CrashScrubber({}, {}), {
        {"no own domains", "api.orvelo.app", "api.orvelo.app"},
        {"common domains still apply", "api.orvelo.io", "[server]"},
    });
    expectRows(CrashScrubber({}, {QStringLiteral("a+b.app"), QStringLiteral("  ")}), {
        {"metacharacters are literal", "x.a+b.app", "[server]"},
        {"plus is not a repetition", "x.aab.app", "x.aab.app"},
    });
}

TEST(CrashScrubberTest, ReplacesLiteralsIgnoringCaseAndSkipsShortOnes)
{
    const CrashScrubber scrubber({QStringLiteral(" jdoe\n"), QStringLiteral("Jane Doe"),
                                  QStringLiteral("Studio-Box"), QStringLiteral("ab"),
                                  QStringLiteral("  x  "), QString()},
                                 {});
    EXPECT_EQ(scrubber.literals(),
              (QStringList{QStringLiteral("jdoe"), QStringLiteral("Jane Doe"), QStringLiteral("Studio-Box")}));
    expectRows(scrubber, {
        {"login in capitals", "JDOE crashed", "[name] crashed"},
        {"full name", "owner: jane doe", "owner: [name]"},
        {"computer name", "host studio-box.local", "host [name].local"},
        {"literal inside a path", "/opt/jdoe/tool", "/opt/[name]/tool"},
        {"short literal ignored", "tab ab x", "tab ab x"},
    });
}

TEST(CrashScrubberTest, OptionalFormKeepsAbsenceAndScrubsText)
{
    const CrashScrubber scrubber({QStringLiteral("jdoe")}, {});
    EXPECT_EQ(scrubber.scrub(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(scrubber.scrub(std::optional<QString>(QStringLiteral("jdoe"))),
              QStringLiteral("[name]"));
}

TEST(CrashScrubberTest, ThisComputerHidesItsUserHostAndHomeFolder)
{
    TempHome home; // a home folder outside /home, which no fixed rule covers
    const CrashScrubber scrubber = CrashScrubber::forThisComputer();

    const QString login = scrubbedLoginName();
    if (login.size() > 2) {
        EXPECT_TRUE(scrubber.literals().contains(login));
        EXPECT_EQ(scrubber.scrub(QStringLiteral("by ") + login.toUpper()), QStringLiteral("by [name]"));
    }
    const QString host = QSysInfo::machineHostName();
    if (host.size() > 2) {
        EXPECT_FALSE(scrubber.scrub(QStringLiteral("on ") + host).contains(host, Qt::CaseInsensitive));
    }

    EXPECT_EQ(scrubber.scrub(QDir::homePath() + QStringLiteral("/notes/plan")),
              QStringLiteral("~/notes/plan"));
    EXPECT_EQ(scrubber.scrub(QStringLiteral("cwd=") + QDir::homePath()), QStringLiteral("cwd=~"));
    // A sibling folder that merely starts with the home path is not the home folder.
    const QString sibling = QDir::homePath() + QStringLiteral("-other/data");
    EXPECT_TRUE(scrubber.scrub(sibling).endsWith(QStringLiteral("-other/data")));
    EXPECT_FALSE(scrubber.scrub(sibling).startsWith(u'~'));
}
