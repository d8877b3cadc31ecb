#include "shell/CrashReporting.h"
#include "settings/SettingsKeys.h"
#include "platform/CrashHandler.h"
#include "platform/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/ChildProcess.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <pwd.h>
#include <unistd.h>

// Failures show the whole event in its wire form.
static void PrintTo(const CrashEvent &event, std::ostream *os)
{
    *os << event.toJson().toStdString();
}

namespace {

QString loginName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

CrashStackTrace personalTrace()
{
    return {{CrashFrame{text("/home/jdoe/src/main.cpp"), text("jdoe::run"), text("/home/jdoe/lib"),
                        text("0x1000"), QVariantMap{{text("password"), text("hunter2")}}}}};
}

CrashStackTrace scrubbedTrace()
{
    return {{CrashFrame{text("~/src/main.cpp"), text("[name]::run"), text("~/lib"), text("0x1000"),
                        std::nullopt}}};
}

CrashException signalException(std::optional<QString> type, std::optional<QString> value,
                               QString mechanismType = text("signal"))
{
    CrashException exception;
    exception.type = std::move(type);
    exception.value = std::move(value);
    exception.mechanism = CrashMechanism{std::move(mechanismType), std::nullopt, {}};
    return exception;
}

const QString reportPath = QStringLiteral("/reports");

} // namespace

TEST(CrashReportingRulesTest, NativeCrashValueKeepsOnlyItsOwnForms)
{
    struct Case
    {
        const char *name;
        std::optional<QString> value;
        std::optional<QString> type;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"no value", std::nullopt, text("SIGSEGV"), std::nullopt},
        {"exception form", text("Exception 0xc0000005"), text("T"), text("Exception 0xc0000005")},
        {"signal form", text("Signal 11 (SIGSEGV)"), text("T"), text("Signal 11 (SIGSEGV)")},
        {"fatal error", text("main: Fatal error: boom"), text("T"), text("main: Fatal error: boom")},
        {"precondition", text("x Precondition failed y"), text("T"), text("x Precondition failed y")},
        {"assertion", text("Assertion failed: n > 0"), text("T"), text("Assertion failed: n > 0")},
        {"forms are case-sensitive", text("signal 11"), text("SIGSEGV"), text("SIGSEGV")},
        {"anything else becomes the type", text("KERN_INVALID_ADDRESS at 0x0"), text("EXC_BAD_ACCESS"),
         text("EXC_BAD_ACCESS")},
        {"no type", text("/home/jdoe/x"), std::nullopt, text("Native crash")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrashReporting::nativeCrashValue(c.value, c.type), c.expected);
    }
}

TEST(CrashReportingRulesTest, ConfigurationReadsEndpointConsentAndRelease)
{
    EXPECT_EQ(CrashReporting::configuredEndpoint(text(" \t\n ")), std::nullopt);
    EXPECT_EQ(CrashReporting::configuredEndpoint(QString()), std::nullopt);
    EXPECT_EQ(CrashReporting::configuredEndpoint(text("\n https://crash.example.com/in \r\n")),
              text("https://crash.example.com/in"));

    EXPECT_EQ(CrashReporting::releaseName(text("com.orvelo.capture"), text("1.4.0"), text("87")),
              text("com.orvelo.capture@1.4.0+87"));
    EXPECT_EQ(CrashReporting::releaseName({}, {}, {}), text("com.orvelo.capture@0+0"));

    TempHome home;
    UserDefaults defaults(UserDefaults::standardFilePath());
    struct Case
    {
        const char *name;
        QVariant stored; // invalid: absent
        bool allowed;
    };
    const Case cases[] = {
        {"absent", QVariant(), true},
        {"true", true, true},
        {"false", false, false},
        {"text instead of a Boolean", text("no"), true},
        {"number instead of a Boolean", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            defaults.set(SettingsKeys::crashReportsEnabled, c.stored);
        else
            defaults.remove(SettingsKeys::crashReportsEnabled);
        EXPECT_EQ(CrashReporting::isAllowed(defaults), c.allowed);
    }
}

TEST(CrashReportingRulesTest, ScrubRewritesEveryField)
{
    const CrashScrubber scrubber({text("jdoe")}, {});
    struct Case
    {
        const char *name;
        std::function<void(CrashEvent &)> in;
        std::function<void(CrashEvent &)> out; // applied to the same base event
    };
    const Case cases[] = {
        {"personal parts removed",
         [](CrashEvent &e) {
             e.user = CrashUser{text("7"), text("jdoe"), text("j@example.com"), text("10.0.0.2")};
             e.request = CrashRequest{text("https://x.example.com"), text("GET"), {{text("Cookie"), text("s=1")}}};
             e.serverName = text("jdoe-laptop");
             e.breadcrumbs = {CrashBreadcrumb{std::nullopt, text("ui"), text("clicked"), text("info")}};
             e.extra = QVariantMap{{text("k"), text("v")}};
         },
         [](CrashEvent &) {}},
        {"tags keep keys and scrub values",
         [](CrashEvent &e) { e.tags = {{text("cwd"), text("/home/jdoe/x")}, {text("jdoe"), text("jdoe")}}; },
         [](CrashEvent &e) { e.tags = {{text("cwd"), text("~/x")}, {text("jdoe"), text("[name]")}}; }},
        {"message keeps only the scrubbed formatted text",
         [](CrashEvent &e) {
             e.message = CrashMessage{text("open /home/jdoe/a.txt"), text("open %s"), {text("/home/jdoe/a.txt")}};
         },
         [](CrashEvent &e) { e.message = CrashMessage{text("open ~/[file]"), std::nullopt, {}}; }},
        {"message without formatted text",
         [](CrashEvent &e) { e.message = CrashMessage{std::nullopt, text("t %s"), {text("p")}}; },
         [](CrashEvent &e) { e.message = CrashMessage{}; }},
        {"transaction",
         [](CrashEvent &e) { e.transaction = text("upload to files.example.com"); },
         [](CrashEvent &e) { e.transaction = text("upload to [server]"); }},
        {"contexts lose device names and culture",
         [](CrashEvent &e) {
             e.contexts = QMap<QString, QVariantMap>{
                 {text("device"), {{text("name"), text("Jane's laptop")}, {text("hostname"), text("jl")},
                                   {text("arch"), text("x86_64")}}},
                 {text("culture"), {{text("locale"), text("de_DE")}}},
                 {text("os"), {{text("name"), text("Linux")}}}};
         },
         [](CrashEvent &e) {
             e.contexts = QMap<QString, QVariantMap>{{text("device"), {{text("arch"), text("x86_64")}}},
                                                     {text("os"), {{text("name"), text("Linux")}}}};
         }},
        {"signal value replaced by the type",
         [](CrashEvent &e) { e.exceptions = {signalException(text("SIGSEGV"), text("bad access at /home/jdoe"))}; },
         [](CrashEvent &e) { e.exceptions = {signalException(text("SIGSEGV"), text("SIGSEGV"))}; }},
        {"mach value without a type",
         [](CrashEvent &e) { e.exceptions = {signalException(std::nullopt, text("KERN 0x0"), text("mach"))}; },
         [](CrashEvent &e) { e.exceptions = {signalException(std::nullopt, text("Native crash"), text("mach"))}; }},
        {"native value of its own form is kept and scrubbed",
         [](CrashEvent &e) { e.exceptions = {signalException(text("T"), text("Fatal error: /home/jdoe/x"))}; },
         [](CrashEvent &e) { e.exceptions = {signalException(text("T"), text("Fatal error: ~/x"))}; }},
        {"other mechanisms keep their value, scrubbed",
         [](CrashEvent &e) {
             e.exceptions = {signalException(text("Error"), text("mail jdoe@example.com"), text("onerror"))};
         },
         [](CrashEvent &e) { e.exceptions = {signalException(text("Error"), text("mail [email]"), text("onerror"))}; }},
        {"exception without mechanism",
         [](CrashEvent &e) { e.exceptions = {CrashException{text("jdoe"), text("jdoe"), text("/home/jdoe/m"), {}, {}}}; },
         [](CrashEvent &e) { e.exceptions = {CrashException{text("jdoe"), text("[name]"), text("~/m"), {}, {}}}; }},
        {"mechanism description and data",
         [](CrashEvent &e) {
             CrashException exception = signalException(text("T"), text("Signal 6"), text("generic"));
             exception.mechanism->description = text("in /home/jdoe");
             exception.mechanism->data = {
                 {text("path"), text("/home/jdoe/a")},
                 {text("names"), QStringList{text("jdoe"), text("ok")}},
                 {text("list"), QVariantList{text("jdoe")}},
                 {text("mixed"), QVariantList{text("a"), 1}},
                 {text("number"), 42},
                 {text("flag"), true},
                 {text("map"), QVariantMap{{text("a"), text("b")}}}};
             e.exceptions = {exception};
         },
         [](CrashEvent &e) {
             CrashException exception = signalException(text("T"), text("Signal 6"), text("generic"));
             exception.mechanism->description = text("in ~");
             exception.mechanism->data = {{text("path"), text("~/a")},
                                          {text("names"), QStringList{text("[name]"), text("ok")}},
                                          {text("list"), QVariantList{text("[name]")}}};
             e.exceptions = {exception};
         }},
        {"stack traces everywhere",
         [](CrashEvent &e) {
             CrashException exception;
             exception.stackTrace = personalTrace();
             e.exceptions = {exception};
             e.stackTrace = personalTrace();
             e.threads = {CrashThread{1, text("main"), true, personalTrace()}, CrashThread{2, {}, false, {}}};
         },
         [](CrashEvent &e) {
             CrashException exception;
             exception.stackTrace = scrubbedTrace();
             e.exceptions = {exception};
             e.stackTrace = scrubbedTrace();
             e.threads = {CrashThread{1, text("main"), true, scrubbedTrace()}, CrashThread{2, {}, false, {}}};
         }},
        {"debug images",
         [](CrashEvent &e) {
             e.debugImages = {{text("elf"), text("/home/jdoe/bin/orvelo"), text("0x4000")},
                              {text("elf"), std::nullopt, std::nullopt}};
         },
         [](CrashEvent &e) {
             e.debugImages = {{text("elf"), text("~/bin/orvelo"), text("0x4000")},
                              {text("elf"), std::nullopt, std::nullopt}};
         }},
        {"absent stays absent", [](CrashEvent &) {}, [](CrashEvent &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CrashEvent base;
        base.eventId = text("abc");
        base.release = text("com.orvelo.capture@1+1");
        CrashEvent event = base;
        c.in(event);
        CrashEvent expected = base;
        c.out(expected);
        CrashReporting::scrub(event, scrubber);
        EXPECT_EQ(event, expected);
    }
}

TEST(CrashReportingRulesTest, WireFormatUsesSnakeCaseKeysAndRoundTrips)
{
    CrashEvent event;
    event.eventId = text("0f1e");
    event.timestamp = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    event.release = text("com.orvelo.capture@1+2");
    event.environment = text("production");
    event.user = CrashUser{text("1"), text("u"), text("e@x.io"), text("1.2.3.4")};
    event.request = CrashRequest{text("https://x.io"), text("GET"), {{text("A"), text("b")}}};
    event.serverName = text("srv");
    event.breadcrumbs = {CrashBreadcrumb{event.timestamp, text("c"), text("m"), text("info")}};
    event.extra = QVariantMap{{text("k"), text("v")}};
    event.tags = {{text("role"), text("gui")}};
    event.message = CrashMessage{text("f"), text("t %s"), {text("p")}};
    event.transaction = text("tx");
    event.contexts = QMap<QString, QVariantMap>{{text("os"), {{text("name"), text("Linux")}}}};
    CrashException exception{text("SIGABRT"), text("Signal 6 (SIGABRT)"), text("mod"),
                             CrashMechanism{text("signal"), text("d"), {{text("k"), text("v")}}},
                             personalTrace()};
    event.exceptions = {exception};
    event.stackTrace = personalTrace();
    event.threads = {CrashThread{12, text("main"), true, personalTrace()}};
    event.debugImages = {{text("elf"), text("/usr/lib/libc.so.6"), text("0x7f00")}};

    const QByteArray json = event.toJson();
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root[text("server_name")].toString(), text("srv"));
    EXPECT_EQ(root[text("event_id")].toString(), text("0f1e"));
    EXPECT_EQ(root[text("timestamp")].toString(), text("2024-05-06T07:08:09.010Z"));
    EXPECT_EQ(root[text("user")][text("ip_address")].toString(), text("1.2.3.4"));
    EXPECT_EQ(root[text("exceptions")][0][text("mechanism")][text("type")].toString(), text("signal"));
    EXPECT_EQ(root[text("threads")][0][text("stacktrace")][text("frames")][0][text("instruction_addr")].toString(),
              text("0x1000"));
    EXPECT_EQ(root[text("debug_images")][0][text("code_file")].toString(), text("/usr/lib/libc.so.6"));
    EXPECT_EQ(CrashEvent::fromJson(json), event);

    EXPECT_FALSE(QJsonDocument::fromJson(CrashEvent{}.toJson()).object().contains(text("threads")));
    EXPECT_THROW(CrashEvent::fromJson("[1]"), CrashEventDecodingError);
    EXPECT_THROW(CrashEvent::fromJson(R"({"tags": {"a": 1}})"), CrashEventDecodingError);
}

TEST(CrashReportingRulesTest, MarkerBecomesASignalEvent)
{
    const QByteArray content = "orvelo-crash-marker 1\n"
                               "release=com.orvelo.capture@2.0.0+9\n"
                               "tag.role=gui\n"
                               "signal=11\n"
                               "signal_name=SIGSEGV\n"
                               "time=1700000000\n"
                               "thread=4242\n"
                               "backtrace:\n"
                               "/opt/orvelo/bin/orvelo(+0x3e6d2)[0x558cd806b6d2]\n"
                               "/lib/x86_64-linux-gnu/libc.so.6(abort+0xd3) [0x7fbcf0e44472]\n"
                               "[0x7fbcf0e00000]\n"
                               "/opt/orvelo/bin/orvelo(main+0x10)[0x558cd8050000]\n";
    const std::optional<CrashHandler::Marker> marker = CrashHandler::parseMarker(content);
    ASSERT_TRUE(marker);
    const CrashEvent event = CrashReporting::eventFromMarker(*marker);

    EXPECT_EQ(event.release, text("com.orvelo.capture@2.0.0+9"));
    EXPECT_EQ(event.environment, text("production"));
    EXPECT_EQ(event.timestamp, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(event.tags, (QMap<QString, QString>{{text("role"), text("gui")}}));
    ASSERT_EQ(event.exceptions.size(), 1);
    EXPECT_EQ(event.exceptions[0].type, text("SIGSEGV"));
    EXPECT_EQ(event.exceptions[0].value, text("Signal 11 (SIGSEGV)"));
    ASSERT_TRUE(event.exceptions[0].mechanism);
    EXPECT_EQ(event.exceptions[0].mechanism->type, text("signal"));

    ASSERT_EQ(event.threads.size(), 1);
    EXPECT_EQ(event.threads[0].id, 4242);
    EXPECT_TRUE(event.threads[0].crashed);
    ASSERT_TRUE(event.threads[0].stackTrace);
    const QList<CrashFrame> expectedFrames = {
        {text("/opt/orvelo/bin/orvelo"), text("+0x3e6d2"), {}, text("0x558cd806b6d2"), {}},
        {text("/lib/x86_64-linux-gnu/libc.so.6"), text("abort+0xd3"), {}, text("0x7fbcf0e44472"), {}},
        {std::nullopt, std::nullopt, {}, text("0x7fbcf0e00000"), {}},
        {text("/opt/orvelo/bin/orvelo"), text("main+0x10"), {}, text("0x558cd8050000"), {}},
    };
    EXPECT_EQ(event.threads[0].stackTrace->frames, expectedFrames);
    const QList<CrashDebugImage> expectedImages = {
        {text("elf"), text("/opt/orvelo/bin/orvelo"), {}},
        {text("elf"), text("/lib/x86_64-linux-gnu/libc.so.6"), {}},
    };
    EXPECT_EQ(event.debugImages, expectedImages);

    // Not a marker, or a marker cut off before its signal: nothing to report.
    EXPECT_FALSE(CrashHandler::parseMarker("something else\nsignal=6\n"));
    EXPECT_FALSE(CrashHandler::parseMarker("orvelo-crash-marker 1\nrelease=x\n"));
}

// A process that starts crash reporting, then dies of SIGABRT. Its tags carry the
// user's home folder, login and host names, as a crash report could.
ORVELO_TEST_CHILD(crashWithReportingStarted)
{
    UserDefaults defaults(UserDefaults::standardFilePath());
    CrashReporting::Configuration configuration;
    configuration.endpoint = QStringLiteral("http://127.0.0.1:9/unused");
    configuration.release = CrashReporting::buildConfiguration().release;
    configuration.pendingFolder = args.value(0);
    configuration.tags = {{QStringLiteral("documents"), QDir::homePath() + QStringLiteral("/Documents/plans")},
                          {QStringLiteral("user"), loginName()},
                          {QStringLiteral("host"), hostName()},
                          {QStringLiteral("computer"), QSysInfo::machineHostName()}};
    if (!CrashReporting::startIfConfigured(defaults, configuration))
        return 2;
    reportToParent("marker", CrashHandler::markerPath());
    std::abort();
}

namespace {

class CrashReportingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.on("POST", reportPath, [this](const FakeServer::Request &) {
            return FakeServer::Response::json("{}", answerStatus);
        });
    }
    void TearDown() override { CrashReporting::close(); }

    CrashReporting::Configuration configuration(const FakeServer &target) const
    {
        CrashReporting::Configuration c;
        c.endpoint = target.url().toString() + reportPath;
        c.release = CrashReporting::buildConfiguration().release;
        c.pendingFolder = folder;
        return c;
    }

    QStringList markers() const
    {
        return QDir(folder).entryList({QStringLiteral("pending-*.crash")}, QDir::Files);
    }

    // Runs a child that crashes with crash reporting started; returns its marker path.
    QString crashChild()
    {
        const ChildResult result = runChild(QStringLiteral("crashWithReportingStarted"), {folder});
        EXPECT_EQ(result.exitCode, -1) << result.output.toStdString(); // killed by the signal
        const QString marker = reportedFields(result.output).value(QStringLiteral("marker"));
        EXPECT_TRUE(QFile::exists(marker)) << result.output.toStdString();
        return marker;
    }

    CrashReporting::SendSummary send() { return awaitTask(CrashReporting::sendPendingReports(), 40000); }

    TempHome home;
    UserDefaults defaults{UserDefaults::standardFilePath()};
    QString folder = home.cacheHome() + QStringLiteral("/com.orvelo.capture/crashes");
    FakeServer server;
    int answerStatus = 200;
};

} // namespace

TEST_F(CrashReportingTest, StartsOnlyWithEndpointAndConsent)
{
    struct Case
    {
        const char *name;
        QString endpoint; // empty: the fake server's
        QVariant consent; // invalid: absent
        bool starts;
    };
    const Case cases[] = {
        {"endpoint only white space", text("  \n\t"), QVariant(), false},
        {"consent off", QString(), false, false},
        {"consent absent", QString(), QVariant(), true},
        {"consent is text", QString(), text("no"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.consent.isValid())
            defaults.set(SettingsKeys::crashReportsEnabled, c.consent);
        else
            defaults.remove(SettingsKeys::crashReportsEnabled);
        CrashReporting::Configuration config = configuration(server);
        if (!c.endpoint.isEmpty())
            config.endpoint = c.endpoint;

        EXPECT_EQ(CrashReporting::startIfConfigured(defaults, config), c.starts);
        EXPECT_EQ(CrashReporting::isRunning(), c.starts);
        EXPECT_EQ(CrashHandler::isInstalled(), c.starts);
        CrashReporting::close();
    }
}

TEST_F(CrashReportingTest, SecondStartKeepsTheRunningClient)
{
    FakeServer other;
    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    EXPECT_FALSE(CrashReporting::startIfConfigured(defaults, configuration(other)));

    ASSERT_TRUE(CrashHandler::writeMarker(SIGSEGV));
    EXPECT_EQ(send().sent, 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(CrashReportingTest, ConsentSwitchedOffWhileRunningDropsTheNextReport)
{
    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    defaults.set(SettingsKeys::crashReportsEnabled, false);

    ASSERT_TRUE(CrashHandler::writeMarker(SIGBUS));
    const CrashReporting::SendSummary summary = send();
    EXPECT_EQ(summary.dropped, 1);
    EXPECT_EQ(summary.sent, 0);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(CrashReportingTest, FailedDeliveryKeepsTheMarkerForTheNextStart)
{
    LogCapture logs;
    answerStatus = 503;
    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    ASSERT_TRUE(CrashHandler::writeMarker(SIGFPE));
    EXPECT_EQ(send().kept, 1);
    EXPECT_EQ(markers().size(), 1);
    // The failure is logged, but not the endpoint: it may carry a key of the service.
    EXPECT_TRUE(logs.contains(QStringLiteral("not delivered")));
    for (const QString &line : logs.lines()) {
        if (line.startsWith(QStringLiteral("com.orvelo.capture."))) {
            EXPECT_FALSE(line.contains(server.url().authority())) << line.toStdString();
        }
    }

    answerStatus = 200;
    EXPECT_EQ(send().sent, 1);
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(CrashReportingTest, UnreadableMarkerIsDroppedAndAnotherSenderIsLeftAlone)
{
    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    QFile junk(folder + QStringLiteral("/pending-1.crash"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a marker\n");
    junk.close();
    ASSERT_TRUE(CrashHandler::writeMarker(SIGILL));

    {
        // Another process of the application is sending: this one keeps away.
        QLockFile lock(folder + QStringLiteral("/sending.lock"));
        ASSERT_TRUE(lock.tryLock(0));
        const CrashReporting::SendSummary summary = send();
        EXPECT_EQ(summary.sent + summary.dropped, 0);
        EXPECT_EQ(markers().size(), 2);
    }

    const CrashReporting::SendSummary summary = send();
    EXPECT_EQ(summary.dropped, 1);
    EXPECT_EQ(summary.sent, 1);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(markers().isEmpty());
}

TEST_F(CrashReportingTest, CloseGivesBackTheSignalActions)
{
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);

    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    for (int signalNumber : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
        SCOPED_TRACE(signalNumber);
        struct sigaction installed = {};
        ASSERT_EQ(sigaction(signalNumber, nullptr, &installed), 0);
        EXPECT_TRUE(installed.sa_flags & SA_ONSTACK);
        EXPECT_TRUE(installed.sa_flags & SA_RESETHAND);
    }

    CrashReporting::close();
    struct sigaction after = {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_FALSE(CrashReporting::isRunning());
    EXPECT_FALSE(CrashHandler::writeMarker(SIGSEGV));
    EXPECT_EQ(awaitTask(CrashReporting::sendPendingReports()).sent, 0);
}

TEST_F(CrashReportingTest, CrashIsReportedScrubbedOnTheNextStart)
{
    const QString marker = crashChild();
    ASSERT_FALSE(marker.isEmpty());

    ASSERT_TRUE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    EXPECT_EQ(send().sent, 0); // the pass of the start has sent it already
    ASSERT_EQ(server.requests().size(), 1);
    const FakeServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonObject exception = body[text("exceptions")][0].toObject();
    EXPECT_EQ(exception[text("type")].toString(), text("SIGABRT"));
    EXPECT_EQ(exception[text("value")].toString(), QStringLiteral("Signal %1 (SIGABRT)").arg(SIGABRT));
    EXPECT_EQ(exception[text("mechanism")][text("type")].toString(), text("signal"));
    EXPECT_EQ(body[text("release")].toString(), CrashReporting::buildConfiguration().release);
    EXPECT_EQ(body[text("environment")].toString(), text("production"));
    EXPECT_TRUE(body[text("threads")][0][text("crashed")].toBool());
    // The frames of the dying thread, down through abort() in the C library.
    const QJsonArray frames = body[text("threads")][0][text("stacktrace")][text("frames")].toArray();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const QJsonValue &frame) {
        return frame[text("module")].toString().startsWith(text("abort+")) &&
               frame[text("filename")].toString().contains(text("libc.so")) &&
               frame[text("instruction_addr")].toString().startsWith(text("0x"));
    })) << request.body.toStdString();
    EXPECT_EQ(body[text("tags")][text("documents")].toString(), text("~/Documents/plans"));

    const QString sent = QString::fromUtf8(request.body);
    EXPECT_FALSE(sent.contains(QDir::homePath())) << request.body.toStdString();
    // Names of 1 or 2 characters are left alone on purpose: they would match everywhere.
    for (const QString &name : {loginName(), hostName(), QSysInfo::machineHostName()}) {
        if (name.size() > 2) {
            EXPECT_FALSE(sent.contains(name, Qt::CaseInsensitive))
                << name.toStdString() << " in " << request.body.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(CrashReportingTest, ConsentOffAtTheNextStartDeletesTheReportUnsent)
{
    const QString marker = crashChild();
    ASSERT_FALSE(marker.isEmpty());

    defaults.set(SettingsKeys::crashReportsEnabled, false);
    EXPECT_FALSE(CrashReporting::startIfConfigured(defaults, configuration(server)));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(server.requests().isEmpty());
}
