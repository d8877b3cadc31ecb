#include "drawings/viewer/DrawingEditorBridge.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

#include <QDir>
#include <QStringList>

using namespace DrawingEditorBridge;

namespace {

const QString resourceFolder = QStringLiteral(":/orvelo/DrawingEditor");

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(DrawingEditorBridgeTest, PageFileTable)
{
    struct Row
    {
        const char *path;
        const char *file; // under the folder; nullptr when nothing is served
        const char *mime;
    };
    const char *html = "text/html; charset=utf-8";
    const char *script = "text/javascript; charset=utf-8";
    const Row rows[] = {
        {"/drawing.html", "drawing.html", html},
        {"//drawing.html", "drawing.html", html},
        {"/DRAWING.HTML", "DRAWING.HTML", html},
        {"/vendor/pdf.worker.js", "vendor/pdf.worker.js", script},
        {"/app/Main.MJS", "app/Main.MJS", script},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/data/fixture.Json", "data/fixture.Json", "application/json"},
        {"/a//b.js/", "a/b.js", script},
        {"/x.tar.js", "x.tar.js", script},
        // Percent escapes are names here, never decoded into a way out.
        {"/%2e%2e/x.js", "%2e%2e/x.js", script},
        {"/", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"///", nullptr, nullptr},
        {"/../secret.json", nullptr, nullptr},
        {"/a/../../secret.json", nullptr, nullptr},
        {"/./drawing.html", nullptr, nullptr},
        {"/.hidden.js", nullptr, nullptr},
        {"/.config/x.js", nullptr, nullptr},
        {"/x.png", nullptr, nullptr},
        {"/sheet.pdf", nullptr, nullptr},
        {"/README", nullptr, nullptr},
        {"/vendor/", nullptr, nullptr},
        {"/x.", nullptr, nullptr},
        {"/x.html.png", nullptr, nullptr},
        {"/js", nullptr, nullptr},
    };
    for (const QString &folder : {resourceFolder, s("/srv/page/DrawingEditor/")}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.path) + " in " + folder.toStdString());
            const std::optional<PageFile> file = pageFile(s(row.path), folder);
            if (!row.file) {
                EXPECT_EQ(file, std::nullopt) << file->path.toStdString();
                continue;
            }
            ASSERT_TRUE(file);
            const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
            EXPECT_EQ(file->path, base + s(row.file));
            EXPECT_EQ(file->mime, QByteArray(row.mime));
        }
    }
    // A NUL would end the name where the file is opened, after ".js" chose the type.
    EXPECT_EQ(pageFile(QStringLiteral("/secret.db") + QChar(u'\0') + QStringLiteral(".js"),
                       resourceFolder),
              std::nullopt);
    // Without a folder the joined path would start at the disk's root.
    EXPECT_EQ(pageFile(QStringLiteral("/drawing.html"), QString()), std::nullopt);
}

// Whatever path a page or a link asks for, a served file lies strictly inside the
// folder, is not hidden and has a type from the list; a harmless path is served.
TEST(DrawingEditorBridgeTest, PageFileStaysInsideItsFolder)
{
    const QStringList pieces = {s(".."),     s("."),      s(".x"),        s("a"),
                                s("b.js"),   s("C.HTML"), s(""),          s("%2e%2e"),
                                s("/"),      s("d.css"),  s("e.json"),    s("f.mjs"),
                                s("g.png"),  s("..."),    s(".h.js"),     s("i.js.."),
                                s("j k.js"), s("~"),      s("..%2fx.js"), s("\\..\\x.js")};
    const QStringList folders = {resourceFolder, s("/srv/page/DrawingEditor"),
                                 s("/srv/page/DrawingEditor/"), s("relative/Editor")};
    const QStringList allowed = {s("html"), s("js"), s("mjs"), s("css"), s("json")};

    std::mt19937 random(36101);
    int served = 0;
    for (int round = 0; round < 4000; ++round) {
        QString path = random() % 4 == 0 ? QString() : s("/");
        const int count = 1 + int(random() % 5);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                path += u'/';
            path += pieces[random() % pieces.size()];
        }
        const QString &folder = folders[random() % folders.size()];
        SCOPED_TRACE(path.toStdString() + " in " + folder.toStdString());

        const std::optional<PageFile> file = pageFile(path, folder);
        const QStringList named = path.split(u'/', Qt::SkipEmptyParts);
        const bool harmless =
            !named.isEmpty() &&
            std::none_of(named.begin(), named.end(),
                         [](const QString &piece) { return piece.startsWith(u'.'); }) &&
            allowed.contains(named.last().section(u'.', -1).toLower()) &&
            named.last().contains(u'.');
        EXPECT_EQ(file.has_value(), harmless);
        if (!file)
            continue;
        ++served;

        const QString root = QDir::cleanPath(folder) + u'/';
        const QString joined = QDir::cleanPath(file->path);
        ASSERT_TRUE(joined.startsWith(root)) << joined.toStdString();
        const QStringList inside = joined.sliced(root.size()).split(u'/');
        ASSERT_FALSE(inside.isEmpty());
        for (const QString &component : inside) {
            EXPECT_FALSE(component.isEmpty());
            EXPECT_FALSE(component.startsWith(u'.')) << component.toStdString();
        }
        // Nothing was dropped by the canonical form: no piece could climb or vanish.
        EXPECT_EQ(inside, named);
        const QString extension = inside.last().section(u'.', -1).toLower();
        ASSERT_TRUE(allowed.contains(extension)) << extension.toStdString();
        const QByteArray expected = extension == u"html"   ? "text/html; charset=utf-8"
                                    : extension == u"css"  ? "text/css; charset=utf-8"
                                    : extension == u"json" ? "application/json"
                                                           : "text/javascript; charset=utf-8";
        EXPECT_EQ(file->mime, expected);
    }
    // The generator must reach both outcomes often for the property to mean anything.
    EXPECT_GT(served, 400);
    EXPECT_LT(served, 3600);
}
