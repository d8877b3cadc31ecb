#include "drawings/viewer/DrawingEditorHost.h"

#include "support/DrawingEditorTestWindow.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWebEngineView>

// The host in a real WebEngine view over a small test page (fixtures/host/DrawingEditor):
// what the scheme serves, the page's messages both ways through the injected channel,
// where the page may go, what it keeps, and its file inputs.
namespace {

const QString fixtures = QStringLiteral(ORVELO_SOURCE_DIR "/tests/drawings/web/fixtures/host");
const QString pageFolder = fixtures + QStringLiteral("/DrawingEditor");
const QString sheetPdf = fixtures + QStringLiteral("/sheet.pdf");
constexpr qint64 sheetId = 42;

JsonValue json(const QString &text)
{
    return JsonValue::parse(text.toUtf8());
}

// The host's signals, one line each, and the host's answers a sheet's model would give:
// "start" to "ready", and every call echoed back with its method and arguments, or
// failed when the method is "fail".
class HostRecorder
{
public:
    explicit HostRecorder(DrawingEditorHost &host)
    {
        QObject::connect(&host, &DrawingEditorHost::ready, [this, &host] {
            events.append(QStringLiteral("ready"));
            host.sendStart(sheetId);
        });
        QObject::connect(
            &host, &DrawingEditorHost::call,
            [this, &host](const JsonValue &id, const QString &method, const JsonArray &args) {
                events.append(
                    QStringLiteral("call %1 %2 %3").arg(id.text(), method, JsonValue(args).text()));
                if (method == u"fail")
                    host.reply(id, CallError{QStringLiteral("Not this time."), 409});
                else
                    host.reply(id, JsonObject{{QStringLiteral("method"), method},
                                              {QStringLiteral("args"), args}});
            });
        QObject::connect(&host, &DrawingEditorHost::dirtyChanged, [this](bool dirty) {
            events.append(dirty ? QStringLiteral("dirty true") : QStringLiteral("dirty false"));
        });
        QObject::connect(&host, &DrawingEditorHost::saved, [this](qint64 id, bool ok) {
            events.append(QStringLiteral("saved %1 %2").arg(id).arg(ok ? u"true" : u"false"));
        });
        QObject::connect(&host, &DrawingEditorHost::pageError, [this](const QString &message) {
            events.append(QStringLiteral("error ") + message);
        });
    }

    QStringList events;
};

// Stands in for the desktop's handler of web, file and about: links while alive.
class UrlSpy : public QObject
{
    Q_OBJECT

public:
    UrlSpy()
    {
        for (const QString &scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlSpy() override
    {
        for (const QString &scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }

private:
    static QStringList schemes()
    {
        return {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"),
                QStringLiteral("about")};
    }
};

class DrawingEditorHostTest : public ::testing::Test
{
protected:
    // The messages the page has received since the last call, as one JSON array.
    JsonValue takeReceived(DrawingEditorTestWindow &window)
    {
        const QString text =
            window
                .evaluate(QStringLiteral("(function () { var r = JSON.stringify(window.received);"
                                         " window.received = []; return r; })()"))
                .toString();
        return text.isEmpty() ? JsonValue() : json(text);
    }

    // Posts `body` (script) as the page, then a marker; waits until the marker is through,
    // so that everything `body` caused has happened.
    void post(DrawingEditorTestWindow &window, HostRecorder &recorder, const QString &body)
    {
        window.evaluate(QStringLiteral("window.webkit.messageHandlers.orvelo.postMessage(%1);"
                                       "window.webkit.messageHandlers.orvelo.postMessage("
                                       "'{\"type\":\"error\",\"message\":\"marker\"}'); true")
                            .arg(body));
        const QDeadlineTimer deadline(10000);
        while (!recorder.events.contains(QStringLiteral("error marker")) && !deadline.hasExpired())
            spinEvents(5);
        ASSERT_TRUE(recorder.events.removeOne(QStringLiteral("error marker")))
            << "the marker after " << body.toStdString() << " never came";
    }
};

} // namespace

TEST_F(DrawingEditorHostTest, ServesSheetAndPageFilesOnlyFromTheFolder)
{
    struct Row
    {
        const char *path; // as the page asks for it, relative to drawing.html
        QString file;     // whose bytes come back; empty when the load fails
        const char *type; // the MIME type it comes with (its first part)
    };
    const Row rows[] = {
        {"sheet.pdf", sheetPdf, "application/pdf"},
        // The query and the fragment are not read.
        {"/sheet.pdf?revision=2#page=1", sheetPdf, "application/pdf"},
        {"data/notes.json", pageFolder + QStringLiteral("/data/notes.json"), "application/json"},
        {"host-test.js", pageFolder + QStringLiteral("/host-test.js"), "text/javascript"},
        {"../secret.json", {}, nullptr},
        // An escaped slash gets past the browser's own clean-up of "..".
        {"..%2Fsecret.json", {}, nullptr},
        {"data%2F..%2F..%2Fsecret.json", {}, nullptr},
        {".hidden.js", {}, nullptr},
        {"x.png", {}, nullptr},
        {"/", {}, nullptr},
        {"missing.js", {}, nullptr},
        {"data", {}, nullptr},
    };

    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    ASSERT_TRUE(window.load());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const QString key = JsonValue(s(row.path)).text();
        window.evaluate(QStringLiteral("window.load(%1); true").arg(key));
        ASSERT_TRUE(window.waitFor(QStringLiteral("window.loads[%1]").arg(key)));
        const JsonValue outcome =
            json(window.evaluate(QStringLiteral("JSON.stringify(window.loads[%1])").arg(key))
                     .toString());
        ASSERT_TRUE(outcome.object());
        const JsonObject &loaded = *outcome.object();
        if (row.file.isEmpty()) {
            EXPECT_EQ(loaded.value(QStringLiteral("ok")), JsonValue(false));
            continue;
        }
        ASSERT_EQ(loaded.value(QStringLiteral("ok")), JsonValue(true));
        EXPECT_EQ(loaded.value(QStringLiteral("status")), JsonValue(200));
        const JsonValue type = loaded.value(QStringLiteral("type"));
        ASSERT_TRUE(type.string());
        EXPECT_EQ(type.string()->section(u';', 0, 0).trimmed(), s(row.type));
        const QByteArray expected = readFile(row.file);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(
            QByteArray::fromBase64(loaded.value(QStringLiteral("base64")).string()->toLatin1()),
            expected);
    }
}

TEST_F(DrawingEditorHostTest, ServesTheSheetFileOfTheMomentAndNothingWithoutOne)
{
    QTemporaryDir dir;
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    const QString other = dir.filePath(QStringLiteral("other.pdf"));
    put(other, everyByte.repeated(3));

    DrawingEditorTestWindow window(pageFolder);
    ASSERT_TRUE(window.load());
    const auto loadSheet = [&](const QString &tag) {
        const QString path = QStringLiteral("\"sheet.pdf?%1\"").arg(tag);
        window.evaluate(QStringLiteral("window.load(%1); true").arg(path));
        EXPECT_TRUE(window.waitFor(QStringLiteral("window.loads[%1]").arg(path)));
        const JsonValue outcome =
            json(window.evaluate(QStringLiteral("JSON.stringify(window.loads[%1])").arg(path))
                     .toString());
        const JsonObject *loaded = outcome.object();
        if (!loaded || loaded->value(QStringLiteral("ok")) != JsonValue(true))
            return QByteArray();
        return QByteArray::fromBase64(loaded->value(QStringLiteral("base64")).string()->toLatin1());
    };

    EXPECT_TRUE(loadSheet(QStringLiteral("none")).isEmpty());
    window.host().setSheetFile(sheetPdf);
    EXPECT_EQ(loadSheet(QStringLiteral("first")), readFile(sheetPdf));
    window.host().setSheetFile(other);
    EXPECT_EQ(loadSheet(QStringLiteral("second")), everyByte.repeated(3));
    window.host().setSheetFile(dir.filePath(QStringLiteral("gone.pdf")));
    EXPECT_TRUE(loadSheet(QStringLiteral("gone")).isEmpty());
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
qint64 statusKiB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A sheet of 200 MB reaches the page whole while this process never holds it: the file
// is streamed as the page reads it, not read in one go on the GUI thread.
TEST_F(DrawingEditorHostTest, ALargeSheetIsStreamedRatherThanReadWhole)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.pdf"));
    constexpr qint64 size = 200LL * 1024 * 1024;
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.7\n");
        // Sparse: made at once, read back as zeros.
        ASSERT_TRUE(file.resize(size));
    }
    DrawingEditorTestWindow window(pageFolder, big);
    ASSERT_TRUE(window.load());

    // The peak of this process's memory starts again from here.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clearRefs.open(QIODevice::WriteOnly));
    clearRefs.write("5");
    clearRefs.close();
    const qint64 before = statusKiB("VmRSS");
    ASSERT_GT(before, 0);

    window.evaluate(QStringLiteral(
        "window.bigSize = -1; var r = new XMLHttpRequest(); r.open('GET', 'sheet.pdf?big');"
        " r.responseType = 'arraybuffer';"
        " r.onload = function () { window.bigSize = r.response ? r.response.byteLength : -3; };"
        " r.onerror = function () { window.bigSize = -2; }; r.send(); true"));
    ASSERT_TRUE(window.waitFor(QStringLiteral("window.bigSize !== -1"), 60000));
    EXPECT_EQ(window.evaluate(QStringLiteral("window.bigSize")).toLongLong(), size);
    const qint64 grown = statusKiB("VmHWM") - before;
    EXPECT_LT(grown, 64 * 1024) << "the process grew by " << grown / 1024 << " MB for the sheet";
}

TEST_F(DrawingEditorHostTest, MessagesPostedBeforeTheChannelIsUpArriveInOrder)
{
    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    HostRecorder recorder(window.host());
    ASSERT_TRUE(window.load(QUrl(QStringLiteral("orvelo-drawing://app/early.html"))));
    ASSERT_TRUE(window.waitFor(QStringLiteral("window.received.length >= 6")));

    QStringList expected{s("ready")};
    QString replies;
    for (int i = 1; i <= 5; ++i) {
        expected.append(QStringLiteral("call %1 early.%1 []").arg(i));
        replies +=
            QStringLiteral(
                R"(,{"type":"reply","id":%1,"ok":true,"result":{"method":"early.%1","args":[]}})")
                .arg(i);
    }
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(
        takeReceived(window),
        json(
            s(R"([{"type":"start","config":{"sheetId":42,"features":["status","comments","commentQueue","xfdf","export","openSheet"]}})") +
            replies + u']'));
}

TEST_F(DrawingEditorHostTest, PageMessagesTable)
{
    struct Row
    {
        const char *name;
        const char *body;     // script: the value the page posts
        QStringList events;   // the host's signals
        const char *received; // what the page is sent back, as JSON
    };
    const Row rows[] = {
        {"ready gives start",
         R"('{"type":"ready"}')",
         {s("ready")},
         R"([{"type":"start","config":{"sheetId":42,"features":["status","comments","commentQueue","xfdf","export","openSheet"]}}])"},
        {"object id echoed",
         R"('{"type":"call","id":{"n":[1,"a"]},"method":"markups.load","args":[1,"x"]}')",
         {s(R"(call {"n":[1,"a"]} markups.load [1,"x"])")},
         R"([{"type":"reply","id":{"n":[1,"a"]},"ok":true,"result":{"method":"markups.load","args":[1,"x"]}}])"},
        {"null id is an id",
         R"('{"type":"call","id":null,"method":"m"}')",
         {s("call null m []")},
         R"([{"type":"reply","id":null,"ok":true,"result":{"method":"m","args":[]}}])"},
        {"failed call",
         R"('{"type":"call","id":"c7","method":"fail","args":[]}')",
         {s(R"(call "c7" fail [])")},
         R"([{"type":"reply","id":"c7","ok":false,"error":{"message":"Not this time.","status":409}}])"},
        {"call without id", R"('{"type":"call","method":"markups.load","args":[]}')", {}, "[]"},
        {"call without string method", R"('{"type":"call","id":3,"method":7}')", {}, "[]"},
        {"args not an array",
         R"('{"type":"call","id":4,"method":"request","args":{"0":"a"}}')",
         {s("call 4 request []")},
         R"([{"type":"reply","id":4,"ok":true,"result":{"method":"request","args":[]}}])"},
        {"dirty string ignored", R"('{"type":"dirty","dirty":"true"}')", {}, "[]"},
        {"dirty true", R"('{"type":"dirty","dirty":true}')", {s("dirty true")}, "[]"},
        {"dirty again", R"('{"type":"dirty","dirty":true}')", {}, "[]"},
        {"dirty number ignored", R"('{"type":"dirty","dirty":0}')", {}, "[]"},
        {"dirty false", R"('{"type":"dirty","dirty":false}')", {s("dirty false")}, "[]"},
        {"saved id 2.5 ignored", R"('{"type":"saved","id":2.5,"ok":true}')", {}, "[]"},
        {"saved id past int64 ignored",
         R"('{"type":"saved","id":9223372036854775808,"ok":true}')",
         {},
         "[]"},
        {"saved id as string ignored", R"('{"type":"saved","id":"5","ok":true}')", {}, "[]"},
        {"saved ok", R"('{"type":"saved","id":3,"ok":true}')", {s("saved 3 true")}, "[]"},
        {"saved ok as string",
         R"('{"type":"saved","id":3,"ok":"yes"}')",
         {s("saved 3 false")},
         "[]"},
        {"saved without ok", R"('{"type":"saved","id":-4}')", {s("saved -4 false")}, "[]"},
        {"saved integral float id",
         R"('{"type":"saved","id":6.0,"ok":true}')",
         {s("saved 6 true")},
         "[]"},
        {"error without message",
         R"('{"type":"error"}')",
         {s("error The drawing editor could not start.")},
         "[]"},
        {"error with message",
         R"('{"type":"error","message":"The PDF could not be read."}')",
         {s("error The PDF could not be read.")},
         "[]"},
        {"error with non-string message",
         R"('{"type":"error","message":5}')",
         {s("error The drawing editor could not start.")},
         "[]"},
        {"non-string body", R"({type: "ready"})", {}, "[]"},
        {"number body", R"(7)", {}, "[]"},
        {"array text", R"('[{"type":"ready"}]')", {}, "[]"},
        {"not JSON", R"('{"type":"ready"')", {}, "[]"},
        {"no type", R"('{"kind":"ready"}')", {}, "[]"},
        {"type not a string", R"('{"type":["ready"]}')", {}, "[]"},
        {"unknown type", R"('{"type":"start"}')", {}, "[]"},
    };

    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    HostRecorder recorder(window.host());
    ASSERT_TRUE(window.load());
    ASSERT_TRUE(window.waitFor(QStringLiteral("window.received.length >= 3")));
    takeReceived(window);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        recorder.events.clear();
        post(window, recorder, s(row.body));
        EXPECT_EQ(recorder.events, row.events);
        EXPECT_EQ(takeReceived(window), json(s(row.received)));
    }
    EXPECT_FALSE(window.host().isDirty());
}

TEST_F(DrawingEditorHostTest, ClickedWebLinkOpensInTheBrowserAndThePageStays)
{
    UrlSpy spy;
    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    ASSERT_TRUE(window.load());
    window.evaluate(QStringLiteral("window.stayed = true"));

    const QPoint link = window.centreOf(QStringLiteral("#external"));
    ASSERT_FALSE(link.isNull());
    window.click(link);
    const QDeadlineTimer deadline(10000);
    while (spy.opened.isEmpty() && !deadline.hasExpired())
        spinEvents(10);
    spinEvents(500);

    // The click was spent on its link: a script's navigation just after it is its own.
    window.evaluate(QStringLiteral("location.href = 'https://example.invalid/after-click'; true"));
    spinEvents(500);

    EXPECT_EQ(spy.opened,
              QList<QUrl>({QUrl(QStringLiteral("https://example.invalid/sheet-notes"))}));
    EXPECT_EQ(window.view().url(), DrawingEditorHost::pageUrl());
    EXPECT_TRUE(window.evaluate(QStringLiteral("window.stayed === true")).toBool());
}

TEST_F(DrawingEditorHostTest, ScriptsCannotTakeThePageElsewhere)
{
    struct Row
    {
        const char *name;
        const char *script;
        // Chromium commits about:blank without asking; the page is loaded anew instead.
        bool loadedAgain;
    };
    const Row rows[] = {
        {"https", "location.href = 'https://example.invalid/elsewhere'", false},
        {"http", "location.assign('http://example.invalid/')", false},
        {"scripted link click", "document.querySelector('#external').click()", false},
        {"local file", "location.href = 'file:///etc/hostname'", false},
        {"another scheme", "location.href = 'data:text/html,<p>elsewhere</p>'", false},
        {"blank page", "location.href = 'about:blank'", true},
    };

    UrlSpy spy;
    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    HostRecorder recorder(window.host());
    ASSERT_TRUE(window.load());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(window.waitFor(QStringLiteral("window.received.length >= 3")));
        recorder.events.clear();
        window.evaluate(QStringLiteral("window.stayed = %1; %2; true")
                            .arg(JsonValue(s(row.name)).text(), s(row.script)));
        spinEvents(1000);
        EXPECT_EQ(window.view().url(), DrawingEditorHost::pageUrl());
        if (row.loadedAgain) {
            EXPECT_TRUE(window.waitFor(QStringLiteral("window.received.length >= 3")));
            EXPECT_EQ(recorder.events.value(0), s("ready"));
        } else {
            EXPECT_EQ(window.evaluate(QStringLiteral("window.stayed")).toString(), s(row.name));
        }
    }

    // No new window either, whatever it would show.
    for (const char *url : {"https://example.invalid/popup", "orvelo-drawing://app/drawing.html"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(
            window
                .evaluate(QStringLiteral("window.open(%1) === null").arg(JsonValue(s(url)).text()))
                .toBool());
    }
    spinEvents(500);
    EXPECT_EQ(window.view().url(), DrawingEditorHost::pageUrl());
    EXPECT_TRUE(spy.opened.isEmpty()) << spy.opened.first().toString().toStdString();
}

TEST_F(DrawingEditorHostTest, EachWindowStoresOnlyForItself)
{
    DrawingEditorTestWindow first(pageFolder, sheetPdf);
    ASSERT_TRUE(first.load());
    first.evaluate(QStringLiteral("localStorage.setItem('orvelo-kept', 'first'); true"));
    ASSERT_EQ(first.evaluate(QStringLiteral("localStorage.getItem('orvelo-kept')")).toString(),
              s("first"));

    DrawingEditorTestWindow second(pageFolder, sheetPdf);
    ASSERT_TRUE(second.load());
    EXPECT_TRUE(
        second.evaluate(QStringLiteral("localStorage.getItem('orvelo-kept') === null")).toBool());
    EXPECT_EQ(first.evaluate(QStringLiteral("localStorage.getItem('orvelo-kept')")).toString(),
              s("first"));
}

TEST_F(DrawingEditorHostTest, FileInputsAskThroughAWindowModalDialog)
{
    struct Row
    {
        const char *name;
        const char *input;
        QFileDialog::FileMode mode;
        bool choose; // else the user cancels
    };
    // The cancelled row comes first: an input keeps the files it was given last.
    const Row rows[] = {
        {"cancelled", "#one", QFileDialog::ExistingFile, false},
        {"one file", "#one", QFileDialog::ExistingFile, true},
        {"several files allowed", "#many", QFileDialog::ExistingFiles, true},
    };

    DrawingEditorTestWindow window(pageFolder, sheetPdf);
    ASSERT_TRUE(window.load());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        struct Seen
        {
            bool shown = false;
            QFileDialog::FileMode mode = QFileDialog::AnyFile;
            Qt::WindowModality modality = Qt::NonModal;
            QWidget *over = nullptr;
        } seen;
        QTimer answer;
        answer.setInterval(20);
        int attempts = 0;
        // Answers as the user would.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            seen = {true, dialog->fileMode(), dialog->windowModality(), dialog->parentWidget()};
            if (!row.choose) {
                dialog->reject();
                return;
            }
            // Typed, as the dialog may not have listed the folder yet.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(sheetPdf);
            if (dialog->selectedFiles() == QStringList{sheetPdf})
                static_cast<QDialog *>(dialog)->accept();
            else if (++attempts == 250) // rather a failure than a dialog that never ends
                dialog->reject();
        });
        answer.start();

        const QString input = JsonValue(s(row.input)).text();
        const QPoint centre = window.centreOf(s(row.input));
        ASSERT_FALSE(centre.isNull());
        window.click(centre);
        const QDeadlineTimer deadline(10000);
        while (!seen.shown && !deadline.hasExpired())
            spinEvents(10);
        ASSERT_TRUE(seen.shown);
        while (QApplication::activeModalWidget() && !deadline.hasExpired())
            spinEvents(10);
        answer.stop();

        EXPECT_EQ(seen.mode, row.mode);
        EXPECT_EQ(seen.modality, Qt::WindowModal);
        EXPECT_EQ(seen.over, &window.window());
        if (row.choose) {
            EXPECT_TRUE(window.waitFor(
                QStringLiteral("document.querySelector(%1).files.length === 1 &&"
                               " document.querySelector(%1).files[0].name === 'sheet.pdf'")
                    .arg(input)));
        } else {
            spinEvents(300);
            EXPECT_EQ(
                window
                    .evaluate(QStringLiteral("document.querySelector(%1).files.length").arg(input))
                    .toInt(),
                0);
        }
    }
}

#include "DrawingEditorHostTest.moc"
