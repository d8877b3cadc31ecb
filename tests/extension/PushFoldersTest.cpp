#include "extension/PushFolders.h"

#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"
#include "tours/PushDirLocation.h"
#include "tours/TourLocalStore.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QByteArray pushEncoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QImage filled(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// "$NAME" in a table's JSON text stands for a value too long or too binary to spell.
const QHash<QString, QString> &placeholders()
{
    static const QHash<QString, QString> values = [] {
        QHash<QString, QString> v;
        v.insert(s("$ID64"), QString(64, u'a'));
        v.insert(s("$ID65"), QString(65, u'a'));
        v.insert(s("$RED_JPEG"), base64(pushEncoded(filled(Qt::red), "JPG")));
        v.insert(s("$BLUE_PNG"), base64(pushEncoded(filled(Qt::blue), "PNG")));
        // Broken into lines as mail and PEM tools do; JSON escapes for the breaks.
        QString wrapped = base64(pushEncoded(filled(Qt::green), "JPG"));
        for (qsizetype at = 76; at < wrapped.size(); at += 76 + 6)
            wrapped.insert(at, s("\\r\\n  "));
        v.insert(s("$GREEN_WRAPPED"), wrapped);
        v.insert(s("$NOT_IMAGE"), base64("plain text, no picture"));
        v.insert(s("$NOT_BASE64"), s("!!!!"));
        return v;
    }();
    return values;
}

QString expand(const QString &text)
{
    QString out = text;
    static const QRegularExpression token(s("\\$[A-Z0-9_]+"));
    QRegularExpressionMatch match;
    qsizetype from = 0;
    while ((match = token.match(out, from)).hasMatch()) {
        const QString value = placeholders().value(match.captured(), match.captured());
        out.replace(match.capturedStart(), match.capturedLength(), value);
        from = match.capturedStart() + value.size();
    }
    return out;
}

QJsonObject json(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(expand(text).toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

QJsonObject json(const char *text)
{
    return json(s(text));
}

std::string compact(const std::optional<QJsonObject> &object)
{
    return object ? QJsonDocument(*object).toJson(QJsonDocument::Compact).toStdString()
                  : std::string("(no answer)");
}

// Everything below `folder`, sorted; folders end in "/".
QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QDir(folder).relativeFilePath(info.filePath()) +
                       (info.isDir() ? s("/") : QString()));
    }
    entries.sort();
    return entries;
}

struct Post
{
    QString name;
    QVariantMap userInfo;
};

// One host's push folders over a fresh incoming folder, recording what it posts.
struct Host
{
    Host()
        : folders({[this](const QString &name, const QVariantMap &info) {
                       posts.append({name, info});
                   },
                   temp.path() + s("/incoming")})
    {
    }

    QString incoming() const { return temp.path() + s("/incoming"); }

    std::optional<QJsonObject> send(const QJsonObject &message)
    {
        const QString type = message.value(s("type")).toString();
        if (type == s("tour_record_begin"))
            return awaitTask(folders.begin(message));
        if (type == s("tour_record_step"))
            return awaitTask(folders.step(message));
        if (type == s("tour_record_shot_update"))
            return awaitTask(folders.shotUpdate(message));
        if (type == s("tour_record_finalize"))
            return awaitTask(folders.finalize(message));
        ADD_FAILURE() << "no handler for " << type.toStdString();
        return std::nullopt;
    }

    std::optional<QJsonObject> send(const char *message) { return send(json(message)); }

    QTemporaryDir temp;
    QList<Post> posts;
    ExtensionPushFolders folders;
};

QImage storedImage(const Host &host, const char *shot)
{
    return QImage(host.incoming() + s("/p1/originals/") + s(shot) + s(".png"), "PNG");
}

bool looksLike(const QImage &image, QColor colour)
{
    if (image.isNull())
        return false;
    const QColor pixel = image.pixelColor(image.width() / 2, image.height() / 2);
    // JPEG moves a flat colour by a few levels.
    return qAbs(pixel.red() - colour.red()) < 24 && qAbs(pixel.green() - colour.green()) < 24 &&
           qAbs(pixel.blue() - colour.blue()) < 24;
}

const char *const beginP1 = R"({"type":"tour_record_begin","pushId":"p1"})";
const char *const beginOkP1 = R"({"type":"tour_record_begin_ack","pushId":"p1","ok":true})";

using Tamper = std::function<void(const QString &incoming)>;

// Makes `path` a regular file, so nothing can be written below it (root ignores
// permissions).
void fileInPlaceOf(const QString &path)
{
    QDir(path).removeRecursively();
    put(path, "in the way");
}

// One message of a table row and the answer it must get.
struct Exchange
{
    const char *message;
    const char *answer; // nullptr: none
    Tamper before = {}; // run on the incoming folder first
};

struct Row
{
    const char *name;
    Tamper prepare;
    std::vector<Exchange> exchanges;
    QStringList entries; // below the incoming folder afterwards
    int posts = 0;
    const char *metadata = nullptr; // the object "p1/metadata.json" must hold
    const char *logged = nullptr;
};

TEST(ExtensionPushFolders, AnswersAndLeavesTheFoldersAsExpected)
{
    const Tamper none;
    const Row rows[] = {
        {"64 letters",
         none,
         {{R"({"type":"tour_record_begin","pushId":"$ID64"})",
           R"({"type":"tour_record_begin_ack","pushId":"$ID64","ok":true})"}},
         {s("$ID64/"), s("$ID64/originals/")}},
        {"accented letters",
         none,
         {{R"({"type":"tour_record_begin","pushId":"Zoë-étape_1"})",
           R"({"type":"tour_record_begin_ack","pushId":"Zoë-étape_1","ok":true})"}},
         {s("Zoë-étape_1/"), s("Zoë-étape_1/originals/")}},
        {"65 letters",
         none,
         {{R"({"type":"tour_record_begin","pushId":"$ID65"})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {},
         0,
         nullptr,
         "tour_record_begin: missing or invalid pushId"},
        {"empty id",
         none,
         {{R"({"type":"tour_record_begin","pushId":""})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {}},
        {"dot",
         none,
         {{R"({"type":"tour_record_begin","pushId":"."})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {}},
        {"slash",
         none,
         {{R"({"type":"tour_record_begin","pushId":"/"})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {}},
        {"space",
         none,
         {{R"({"type":"tour_record_begin","pushId":"a b"})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {}},
        {"id not a string",
         none,
         {{R"({"type":"tour_record_begin","pushId":7})",
           R"({"type":"tour_record_begin_ack","ok":false,"error":"missing_push_id"})"}},
         {}},
        {"begin cannot make its folder and opens no push",
         [](const QString &incoming) { put(incoming + s("/p1"), "a file"); },
         {{beginP1, R"({"type":"tour_record_begin_ack","ok":false,"error":"io_error"})"},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})"}},
         {s("p1")},
         0,
         nullptr,
         "tour_record_begin: could not create incoming dir: "},
        {"an earlier recording's folder is reused, its images kept",
         [](const QString &incoming) {
             put(incoming + s("/p1/originals/old.png"), pngOf({4, 4}, Qt::black));
         },
         {{beginP1, beginOkP1}},
         {s("p1/"), s("p1/originals/"), s("p1/originals/old.png")}},
        {"an earlier recording's metadata.json is removed by the begin",
         [](const QString &incoming) {
             put(incoming + s("/p1/metadata.json"), R"({"pushId":"p1","url":"","steps":[]})");
             put(incoming + s("/p1/originals/a.png"), pngOf({4, 4}, Qt::black));
         },
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1"})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/originals/"), s("p1/originals/a.png")},
         1},
        {"an earlier metadata.json that cannot be removed fails the begin",
         [](const QString &incoming) { put(incoming + s("/p1/metadata.json/x"), "x"); },
         {{beginP1, R"({"type":"tour_record_begin_ack","ok":false,"error":"io_error"})"},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})"}},
         {s("p1/"), s("p1/metadata.json/"), s("p1/metadata.json/x"), s("p1/originals/")}},
        {"JPEG, PNG and Base64 with line breaks are stored as PNG",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c1"},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c1","ok":true})"},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s2","stepClientId":"c2"},"screenshot_b64":"$BLUE_PNG"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c2","ok":true})"},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s3","stepClientId":"c3"},"screenshot_b64":"$GREEN_WRAPPED"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c3","ok":true})"}},
         {s("p1/"), s("p1/originals/"), s("p1/originals/s1.png"), s("p1/originals/s2.png"),
          s("p1/originals/s3.png")},
         0,
         nullptr,
         "writeScreenshot: wrote "},
        {"a step without screenshot writes nothing, one without stepClientId gets \"\"",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c1"}})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c1","ok":true})"},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s2","stepClientId":4},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"","ok":true})"}},
         {s("p1/"), s("p1/originals/"), s("p1/originals/s2.png")}},
        {"a step for a push never begun is taken and writes nothing",
         none,
         {{R"({"type":"tour_record_step","pushId":"p9","step":{"shotId":"s1","stepClientId":"c1"},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p9","stepRef":"c1","ok":true})"}},
         {}},
        {"a step with an invalid shot id is refused",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"../s1","stepClientId":"c1"},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":false,"error":"invalid_shot_id"})"}},
         {s("p1/"), s("p1/originals/")},
         0,
         nullptr,
         "tour_record_step: invalid shotId '../s1'"},
        {"malformed steps get no answer",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","screenshot_b64":"$RED_JPEG"})", nullptr},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":5},"screenshot_b64":"$RED_JPEG"})",
           nullptr},
          {R"({"type":"tour_record_step","step":{"shotId":"s1"},"screenshot_b64":"$RED_JPEG"})",
           nullptr}},
         {s("p1/"), s("p1/originals/")},
         0,
         nullptr,
         "tour_record_step: malformed message"},
        {"shot updates that are refused get no answer",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_shot_update","pushId":"p1","shotId":"a.b","screenshot_b64":"$RED_JPEG"})",
           nullptr},
          {R"({"type":"tour_record_shot_update","pushId":"p9","shotId":"s1","screenshot_b64":"$RED_JPEG"})",
           nullptr},
          {R"({"type":"tour_record_shot_update","pushId":"p1","shotId":"s1"})", nullptr}},
         {s("p1/"), s("p1/originals/")},
         0,
         nullptr,
         "tour_record_shot_update: invalid shotId 'a.b'"},
        {"a step whose image fails is told so, and a later step of the shot tries again",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c1"},"screenshot_b64":"$NOT_IMAGE"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c1","ok":false,"error":"image_failed"})"},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c2"},"screenshot_b64":"$NOT_BASE64"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c2","ok":false,"error":"image_failed"})"},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c3"},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c3","ok":true})"}},
         {s("p1/"), s("p1/originals/"), s("p1/originals/s1.png")},
         0,
         nullptr,
         "writeScreenshot: transcode failed for shotId=s1"},
        {"images cannot be written below \"originals\"",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1","stepClientId":"c1"},"screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","stepRef":"c1","ok":false,"error":"image_failed"})",
           [](const QString &incoming) { fileInPlaceOf(incoming + s("/p1/originals")); }},
          {R"({"type":"tour_record_shot_update","pushId":"p1","shotId":"s1","screenshot_b64":"$RED_JPEG"})",
           R"({"type":"tour_record_ack","pushId":"p1","shotId":"s1","ok":false,"error":"image_failed"})"}},
         {s("p1/"), s("p1/originals")},
         0,
         nullptr,
         "writeScreenshot: write failed for shotId=s1"},
        {"finalize of a push not open, or finalized already",
         none,
         {{R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})"},
          {beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})"},
          {R"({"type":"tour_record_finalize","steps":[]})",
           R"({"type":"tour_record_ack","ok":false,"error":"unknown_push_id"})"}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         nullptr,
         "tour_record_finalize: unknown pushId"},
        {"finalize without steps posts and writes no metadata.json",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1"})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/originals/")},
         1,
         nullptr,
         "tour_record_finalize: pushId=p1 forwarded to GUI"},
        {"finalize whose steps hold a non-object writes no metadata.json",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[{"shotId":"s1"},3]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/originals/")},
         1},
        {"metadata.json that cannot be written fails the finalize, which may be retried",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":false,"error":"io_error"})",
           [](const QString &incoming) { put(incoming + s("/p1/metadata.json/x"), "x"); }},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})",
           [](const QString &incoming) {
               QDir(incoming + s("/p1/metadata.json")).removeRecursively();
           }}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         R"({"pushId":"p1","url":"","name":"","summary":"","description":"","steps":[]})",
         "tour_record_finalize: could not write metadata.json: "},
        {"the top-level \"tourMeta.name\" comes before tourMeta's name",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","startUrl":"https://erp.example/web",
               "tourMeta.name":"Top","tourMeta":{"name":"Inner","summary":"S","description":"D"},
               "steps":[{"shotId":"s1","content":"Click"}]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         R"({"pushId":"p1","url":"https://erp.example/web","name":"Top","summary":"S",
             "description":"D","steps":[{"shotId":"s1","content":"Click"}]})"},
        {"tourMeta's name, texts of other types read as empty",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","startUrl":5,"tourMeta.name":null,
               "tourMeta":{"name":"Inner","summary":3,"description":null},"steps":[]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         R"({"pushId":"p1","url":"","name":"Inner","summary":"","description":"","steps":[]})"},
        {"no tourMeta at all",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","tourMeta":"x","steps":[]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         R"({"pushId":"p1","url":"","name":"","summary":"","description":"","steps":[]})"},
        {"steps the reader would refuse lose the mistyped key or go",
         none,
         {{beginP1, beginOkP1},
          {R"({"type":"tour_record_finalize","pushId":"p1","steps":[
                {"shotId":"s1","trigger":5,"fragile":"yes","marker_x":"10","inModal":true,
                 "content":null,"elementInfo":{"tag":"a"},"extra":{"k":[1,2]}},
                {"shotId":"a.b","content":"bad id"},
                {"content":"no id"},
                {"shotId":null},
                {"shotId":7},
                {"shotId":"s2","marker_y":12.5,"displayType":"native","fragile":false,
                 "run":"x","position":"p","stepUrl":"u","metaJson":"{}","appName":"A"}]})",
           R"({"type":"tour_record_ack","pushId":"p1","ok":true})"}},
         {s("p1/"), s("p1/metadata.json"), s("p1/originals/")},
         1,
         R"({"pushId":"p1","url":"","name":"","summary":"","description":"","steps":[
             {"shotId":"s1","inModal":true,"content":null,"extra":{"k":[1,2]}},
             {"shotId":"s2","marker_y":12.5,"displayType":"native","fragile":false,
              "run":"x","position":"p","stepUrl":"u","metaJson":"{}","appName":"A"}]})",
         "tour_record_finalize: dropped step 1: missing or invalid shotId"},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        Host host;
        ASSERT_TRUE(host.temp.isValid());
        ASSERT_TRUE(QDir().mkpath(host.incoming()));
        if (row.prepare)
            row.prepare(host.incoming());
        for (const Exchange &exchange : row.exchanges) {
            SCOPED_TRACE(exchange.message);
            if (exchange.before)
                exchange.before(host.incoming());
            const std::optional<QJsonObject> expected =
                exchange.answer ? std::optional(json(exchange.answer)) : std::nullopt;
            EXPECT_EQ(compact(host.send(exchange.message)), compact(expected));
        }

        QStringList entries;
        for (const QString &entry : row.entries)
            entries.append(expand(entry));
        entries.sort();
        EXPECT_EQ(entriesBelow(host.incoming()), entries);
        for (const QString &entry : entries) {
            if (entry.endsWith(s(".png"))) {
                EXPECT_TRUE(
                    readFile(host.incoming() + u'/' + entry).startsWith("\x89PNG\r\n\x1a\n"))
                    << entry.toStdString();
            }
        }

        EXPECT_EQ(host.posts.size(), row.posts);
        for (const Post &post : host.posts) {
            EXPECT_EQ(post.name, s("com.orvelo.capture.tourPushReady"));
            EXPECT_EQ(post.userInfo, (QVariantMap{{s("pushId"), s("p1")},
                                                  {s("path"), host.incoming() + s("/p1")}}));
        }
        if (row.metadata) {
            const QJsonDocument written =
                QJsonDocument::fromJson(readFile(host.incoming() + s("/p1/metadata.json")));
            EXPECT_EQ(compact(written.object()), compact(json(row.metadata)));
        }
        if (row.logged) {
            EXPECT_TRUE(log.contains(s(row.logged))) << log.lines().join(u'\n').toStdString();
        }
    }
}

TEST(ExtensionPushFolders, TheFirstStepOfAShotBringsItsImageAndAnUpdateReplacesIt)
{
    Host host;
    ASSERT_EQ(compact(host.send(beginP1)), compact(json(beginOkP1)));
    // Placeholders go through JSON text, as the extension's line breaks would.
    const auto stepWith = [&](const char *placeholder) {
        return host.send(json(s(R"({"type":"tour_record_step","pushId":"p1",
                                   "step":{"shotId":"s1","stepClientId":"c"},
                                   "screenshot_b64":"%1"})")
                                  .arg(s(placeholder))));
    };

    EXPECT_EQ(stepWith("$RED_JPEG")->value(s("ok")), true);
    EXPECT_EQ(stepWith("$BLUE_PNG")->value(s("ok")), true);
    EXPECT_TRUE(looksLike(storedImage(host, "s1"), Qt::red));

    EXPECT_EQ(compact(host.send(R"({"type":"tour_record_shot_update","pushId":"p1",
                                   "shotId":"s1","screenshot_b64":"$GREEN_WRAPPED"})")),
              compact(json(R"({"type":"tour_record_ack","pushId":"p1","shotId":"s1","ok":true})")));
    EXPECT_TRUE(looksLike(storedImage(host, "s1"), Qt::green));

    // After a shot update, later steps of the shot still leave it alone...
    EXPECT_EQ(stepWith("$BLUE_PNG")->value(s("ok")), true);
    EXPECT_TRUE(looksLike(storedImage(host, "s1"), Qt::green));
    // ...until the push is begun again, which forgets the written shots.
    ASSERT_EQ(compact(host.send(beginP1)), compact(json(beginOkP1)));
    EXPECT_EQ(stepWith("$BLUE_PNG")->value(s("ok")), true);
    EXPECT_TRUE(looksLike(storedImage(host, "s1"), Qt::blue));
}

TEST(ExtensionPushFolders, AStoredImageCarriesNoTextProfileOrExifChunk)
{
    QImage source = filled(Qt::yellow);
    source.setText(s("Author"), s("someone@example.com"));
    source.setText(s("Comment"), s("a long comment that may be compressed ") + QString(200, u'x'));
    source.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray png = pushEncoded(source, "PNG");

    QTemporaryDir scratch;
    const QString sourcePath = scratch.path() + s("/source.png");
    put(sourcePath, png);
    const ToolRun sourceCheck = runTool(s("pngcheck"), {s("-v"), sourcePath});
    // The fixture must carry what the stored file must not.
    ASSERT_TRUE(sourceCheck.output.contains("tEXt")) << sourceCheck.output.toStdString();
    ASSERT_TRUE(sourceCheck.output.contains("iCCP")) << sourceCheck.output.toStdString();

    Host host;
    ASSERT_EQ(compact(host.send(beginP1)), compact(json(beginOkP1)));
    QJsonObject step = json(R"({"type":"tour_record_step","pushId":"p1","step":{"shotId":"s1"}})");
    step.insert(s("screenshot_b64"), base64(png));
    ASSERT_EQ(host.send(step)->value(s("ok")), true);

    const ToolRun stored =
        runTool(s("pngcheck"), {s("-v"), host.incoming() + s("/p1/originals/s1.png")});
    EXPECT_EQ(stored.exitCode, 0) << stored.output.toStdString();
    for (const char *chunk : {"tEXt", "zTXt", "iTXt", "iCCP", "eXIf"})
        EXPECT_FALSE(stored.output.contains(chunk)) << chunk << "\n" << stored.output.toStdString();
    EXPECT_TRUE(looksLike(storedImage(host, "s1"), Qt::yellow));
}

TEST(ExtensionPushFolders, MetadataHoldsExactlySixKeysForAnotherJsonReader)
{
    Host host;
    ASSERT_EQ(compact(host.send(beginP1)), compact(json(beginOkP1)));
    ASSERT_EQ(compact(host.send(R"({"type":"tour_record_finalize","pushId":"p1","steps":[],
                                    "startUrl":"https://erp.example","tourMeta.name":"N",
                                    "tourMeta":{"name":"M","extra":1},"extra":true,
                                    "tourMeta.summary":"not read"})")),
              compact(json(R"({"type":"tour_record_ack","pushId":"p1","ok":true})")));

    const QString path = host.incoming() + s("/p1/metadata.json");
    EXPECT_TRUE(readFile(path).contains("\n    \"")) << "not indented";
    const ToolRun python =
        runTool(s("/usr/bin/python3"),
                {s("-c"),
                 s("import json, sys; d = json.load(open(sys.argv[1], encoding='utf-8')); "
                   "print(' '.join(sorted(d)))"),
                 path});
    ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
    EXPECT_EQ(python.output.trimmed(), "description name pushId steps summary url");
}

TEST(ExtensionPushFolders, AFinalizedFolderIsIngestedByTheGuiSide)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    qputenv("ORVELO_TOURS_ROOT", (root.path() + s("/tours")).toUtf8());
    struct Unset
    {
        ~Unset() { qunsetenv("ORVELO_TOURS_ROOT"); }
    } unset;
    QList<QVariantMap> posted;
    // The default incoming folder, as the application uses it.
    ExtensionPushFolders folders(
        {[&](const QString &, const QVariantMap &info) { posted.append(info); }, {}});

    const auto send = [&](const QJsonObject &message) {
        const QString type = message.value(s("type")).toString();
        return type == s("tour_record_begin")  ? awaitTask(folders.begin(message))
               : type == s("tour_record_step") ? awaitTask(folders.step(message))
                                               : awaitTask(folders.finalize(message));
    };
    ASSERT_EQ(send(json(beginP1))->value(s("ok")), true);
    for (const char *shot : {"s1", "s1", "s2"}) {
        QJsonObject step = json(R"({"type":"tour_record_step","pushId":"p1","step":{}})");
        step.insert(s("step"), QJsonObject{{s("shotId"), s(shot)}});
        step.insert(s("screenshot_b64"), placeholders().value(s("$RED_JPEG")));
        ASSERT_EQ(send(step)->value(s("ok")), true);
    }
    ASSERT_EQ(send(json(R"({"type":"tour_record_finalize","pushId":"p1","tourMeta.name":"Invoices",
                           "startUrl":"https://erp.example/odoo","steps":[
                           {"shotId":"s1","content":"Open","fragile":"no"},
                           {"shotId":"s1","content":"Click","marker_x":"12"},
                           {"shotId":"../x","content":"gone"},
                           {"shotId":"s2","content":"Save","displayType":"native"}]})"))
                  ->value(s("ok")),
              true);

    ASSERT_EQ(posted.size(), 1);
    const QString path = posted[0].value(s("path")).toString();
    EXPECT_EQ(path, QDir(root.path()).absoluteFilePath(s("tours/incoming/p1")));
    ASSERT_TRUE(PushDirLocation::verified(path).has_value());

    const std::shared_ptr<TourLocalStore> store =
        awaitTask(TourLocalStore::createFromPushDir(path, false));
    const TourLocalMetadata &metadata = store->metadata();
    EXPECT_EQ(metadata.name, s("Invoices"));
    EXPECT_EQ(metadata.url, s("https://erp.example/odoo"));
    ASSERT_EQ(metadata.steps.size(), 3);
    EXPECT_EQ(metadata.steps[0].content, s("Open"));
    EXPECT_EQ(metadata.steps[2].content, s("Save"));
    ASSERT_EQ(metadata.shots.size(), 2);
    for (const TourShot &shot : metadata.shots)
        EXPECT_TRUE(shot.hasOriginal) << shot.id.toStdString();
    EXPECT_TRUE(looksLike(QImage(store->tourDirectory() + s("/originals/s1.png")), Qt::red));
}

} // namespace
