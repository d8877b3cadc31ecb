#include "extension/PushFolders.h"

#include "extension/ImageTranscoder.h"
#include "extension/NativeMessage.h"
#include "foundation/OffThread.h"
#include "tours/PushDirLocation.h"
#include "tours/ShotId.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcPushFolders, "com.orvelo.capture.NativeMessaging")

namespace {

namespace fs = std::filesystem;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString errorText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

QJsonObject answer(const char *type, bool ok)
{
    return QJsonObject{{key("type"), key(type)}, {key("ok"), ok}};
}

QJsonObject refusal(const char *type, const char *error)
{
    QJsonObject object = answer(type, false);
    object.insert(key("error"), key(error));
    return object;
}

// Why the image did not reach the disk, as the log line; empty when it did.
struct ImageWrite
{
    qsizetype bytes = 0;
    QString failure;
};

ImageWrite failed(QString why)
{
    return ImageWrite{0, std::move(why)};
}

// Blocking: decodes, redraws as PNG and replaces "originals/<shotId>.png".
ImageWrite writeImage(const QString &base64, const QString &shotId, const QString &pushDir)
{
    // The default options skip characters outside the alphabet (line breaks, spaces).
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(base64.toLatin1());
    if (!decoded)
        return failed(QStringLiteral("writeScreenshot: invalid base64 for shotId=%1").arg(shotId));
    QByteArray png;
    try {
        png = ImageTranscoder::jpegToPNG(*decoded, ImageTranscoder::hostMaxBytes,
                                         ImageTranscoder::hostMaxPixels);
    } catch (const ImageTranscoderError &error) {
        return failed(QStringLiteral("writeScreenshot: transcode failed for shotId=%1: %2")
                          .arg(shotId, QString::fromUtf8(error.what())));
    }
    const QString originals = QDir::cleanPath(pushDir + QStringLiteral("/originals"));
    const QString target = QDir::cleanPath(originals + u'/' + shotId + QStringLiteral(".png"));
    // A valid shot id cannot climb out; this stays as a second guard.
    if (!target.startsWith(originals + u'/'))
        return failed(
            QStringLiteral("writeScreenshot: path traversal blocked for shotId=%1").arg(shotId));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return failed(QStringLiteral("writeScreenshot: write failed for shotId=%1: %2")
                          .arg(shotId, file.errorString()));
    return ImageWrite{png.size(), {}};
}

// Whether the image is now on disk; failures are logged here.
QCoro::Task<bool> writeScreenshot(const QString &base64, const QString &shotId,
                                  const QString &pushDir)
{
    auto work = [base64 = base64, shotId = shotId, pushDir = pushDir] {
        return writeImage(base64, shotId, pushDir);
    };
    const ImageWrite written = co_await runOffThread(work);
    if (!written.failure.isEmpty()) {
        qCCritical(lcPushFolders, "%s", qUtf8Printable(written.failure));
        co_return false;
    }
    qCDebug(lcPushFolders, "writeScreenshot: wrote %lld bytes for shotId=%s",
            qlonglong(written.bytes), qUtf8Printable(shotId));
    co_return true;
}

// The finalize's "steps" when it is an array of objects.
std::optional<QJsonArray> stepObjects(const QJsonObject &message)
{
    const QJsonValue steps = message.value(key("steps"));
    if (!steps.isArray())
        return std::nullopt;
    const QJsonArray array = steps.toArray();
    for (const QJsonValue &step : array) {
        if (!step.isObject())
            return std::nullopt;
    }
    return array;
}

struct TypedKey
{
    const char *name;
    QJsonValue::Type type;
    const char *typeName;
};

// The step keys the GUI's reader takes. One of them present with another type would
// make it refuse the whole recording, so such a key goes instead.
constexpr TypedKey readerKeys[] = {
    {"trigger", QJsonValue::String, "string"},     {"run", QJsonValue::String, "string"},
    {"content", QJsonValue::String, "string"},     {"position", QJsonValue::String, "string"},
    {"elementInfo", QJsonValue::String, "string"}, {"stepUrl", QJsonValue::String, "string"},
    {"metaJson", QJsonValue::String, "string"},    {"appName", QJsonValue::String, "string"},
    {"displayType", QJsonValue::String, "string"}, {"fragile", QJsonValue::Bool, "boolean"},
    {"inModal", QJsonValue::Bool, "boolean"},      {"marker_x", QJsonValue::Double, "number"},
    {"marker_y", QJsonValue::Double, "number"},
};

// The steps as the reader accepts them: a step without a valid shot id is dropped (its
// image could not be named), a mistyped listed key removed; everything else is copied.
QJsonArray readableSteps(const QJsonArray &steps)
{
    QJsonArray kept;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QJsonObject step = steps.at(i).toObject();
        const QJsonValue shotId = step.value(key("shotId"));
        if (!shotId.isString() || !isValidShotId(shotId.toString())) {
            qCWarning(lcPushFolders,
                      "tour_record_finalize: dropped step %lld: missing or invalid shotId",
                      qlonglong(i));
            continue;
        }
        for (const TypedKey &typed : readerKeys) {
            const QJsonValue value = step.value(key(typed.name));
            // A null reads as absent.
            if (value.isUndefined() || value.isNull() || value.type() == typed.type)
                continue;
            qCWarning(lcPushFolders, "tour_record_finalize: removed \"%s\" of step %lld: not a %s",
                      typed.name, qlonglong(i), typed.typeName);
            step.remove(key(typed.name));
        }
        kept.append(step);
    }
    return kept;
}

QString stringOrEmpty(const QJsonObject &object, const char *name)
{
    return NativeMessage::string(object, key(name)).value_or(QString());
}

QJsonObject metadataRecord(const QString &pushId, const QJsonObject &message,
                           const QJsonArray &steps)
{
    const QJsonObject tourMeta =
        NativeMessage::object(message, key("tourMeta")).value_or(QJsonObject());
    // The top-level key with a dot in its name comes first.
    const QString name = NativeMessage::string(message, key("tourMeta.name"))
                             .value_or(stringOrEmpty(tourMeta, "name"));
    return QJsonObject{
        {key("pushId"), pushId},
        {key("url"), stringOrEmpty(message, "startUrl")},
        {key("name"), name},
        {key("summary"), stringOrEmpty(tourMeta, "summary")},
        {key("description"), stringOrEmpty(tourMeta, "description")},
        {key("steps"), readableSteps(steps)},
    };
}

// Empty on success, else why the file could not be written.
QString writeMetadata(const QString &pushDir, const QJsonObject &record)
{
    QSaveFile file(pushDir + QStringLiteral("/metadata.json"));
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace

ExtensionPushFolders::ExtensionPushFolders(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

QCoro::Task<std::optional<QJsonObject>> ExtensionPushFolders::begin(const QJsonObject &message)
{
    const std::optional<QString> pushId = NativeMessage::string(message, key("pushId"));
    if (!pushId || !isValidShotId(*pushId)) {
        qCCritical(lcPushFolders, "tour_record_begin: missing or invalid pushId");
        co_return refusal("tour_record_begin_ack", "missing_push_id");
    }
    const QString incoming = m_deps.incomingDirectory.isEmpty()
                                 ? PushDirLocation::incomingDirectory()
                                 : m_deps.incomingDirectory;
    const QString pushDir =
        QDir::cleanPath(QFileInfo(incoming).absoluteFilePath() + u'/' + *pushId);
    std::error_code error;
    fs::create_directories(fsPath(pushDir + QStringLiteral("/originals")), error);
    if (error) {
        qCCritical(lcPushFolders, "tour_record_begin: could not create incoming dir: %s",
                   qUtf8Printable(errorText(error)));
        co_return refusal("tour_record_begin_ack", "io_error");
    }
    // A "metadata.json" left by an earlier recording under this id would be ingested
    // with this recording's images should its finalize write none. The images stay: a
    // shot id names the same shot again.
    if (!m_activePushDirs.contains(*pushId)) {
        fs::remove(fsPath(pushDir + QStringLiteral("/metadata.json")), error);
        if (error) {
            qCCritical(lcPushFolders,
                       "tour_record_begin: could not remove the earlier metadata.json: %s",
                       qUtf8Printable(errorText(error)));
            co_return refusal("tour_record_begin_ack", "io_error");
        }
    }
    m_activePushDirs.insert(*pushId, pushDir);
    m_writtenShots.insert(*pushId, {});
    qCInfo(lcPushFolders, "tour_record_begin: pushId=%s ready", qUtf8Printable(*pushId));
    QJsonObject ack = answer("tour_record_begin_ack", true);
    ack.insert(key("pushId"), *pushId);
    co_return ack;
}

QCoro::Task<std::optional<QJsonObject>> ExtensionPushFolders::step(const QJsonObject &message)
{
    const std::optional<QString> pushId = NativeMessage::string(message, key("pushId"));
    const std::optional<QJsonObject> stepObject = NativeMessage::object(message, key("step"));
    const std::optional<QString> shotId =
        stepObject ? NativeMessage::string(*stepObject, key("shotId")) : std::nullopt;
    if (!pushId || !shotId) {
        qCCritical(lcPushFolders, "tour_record_step: malformed message");
        co_return std::nullopt;
    }
    if (!isValidShotId(*shotId)) {
        qCCritical(lcPushFolders, "tour_record_step: invalid shotId '%s'", qUtf8Printable(*shotId));
        QJsonObject refused = refusal("tour_record_ack", "invalid_shot_id");
        refused.insert(key("pushId"), *pushId);
        co_return refused;
    }
    const QString stepRef = stringOrEmpty(*stepObject, "stepClientId");
    const std::optional<QString> screenshot = NativeMessage::string(message, key("screenshot_b64"));

    bool stored = true;
    const auto pushDir = m_activePushDirs.constFind(*pushId);
    if (screenshot && pushDir != m_activePushDirs.cend()) {
        // The first step that brings a shot's image wins.
        if (m_writtenShots.value(*pushId).contains(*shotId)) {
            qCDebug(lcPushFolders, "writeScreenshot: skipping duplicate for shotId=%s",
                    qUtf8Printable(*shotId));
        } else {
            const QString dir = pushDir.value();
            stored = co_await writeScreenshot(*screenshot, *shotId, dir);
            if (stored && m_activePushDirs.value(*pushId) == dir)
                m_writtenShots[*pushId].insert(*shotId);
        }
    }
    QJsonObject ack = answer("tour_record_ack", stored);
    ack.insert(key("pushId"), *pushId);
    ack.insert(key("stepRef"), stepRef);
    if (!stored)
        ack.insert(key("error"), key("image_failed"));
    co_return ack;
}

QCoro::Task<std::optional<QJsonObject>> ExtensionPushFolders::shotUpdate(const QJsonObject &message)
{
    const std::optional<QString> pushId = NativeMessage::string(message, key("pushId"));
    const std::optional<QString> shotId = NativeMessage::string(message, key("shotId"));
    const std::optional<QString> screenshot = NativeMessage::string(message, key("screenshot_b64"));
    if (!pushId || !shotId || !screenshot || !m_activePushDirs.contains(*pushId)) {
        qCCritical(lcPushFolders, "tour_record_shot_update: malformed message");
        co_return std::nullopt;
    }
    if (!isValidShotId(*shotId)) {
        qCCritical(lcPushFolders, "tour_record_shot_update: invalid shotId '%s'",
                   qUtf8Printable(*shotId));
        co_return std::nullopt;
    }
    const QString dir = m_activePushDirs.value(*pushId);
    const bool stored = co_await writeScreenshot(*screenshot, *shotId, dir);
    if (stored && m_activePushDirs.value(*pushId) == dir)
        m_writtenShots[*pushId].insert(*shotId);
    QJsonObject ack = answer("tour_record_ack", stored);
    ack.insert(key("pushId"), *pushId);
    ack.insert(key("shotId"), *shotId);
    if (!stored)
        ack.insert(key("error"), key("image_failed"));
    co_return ack;
}

QCoro::Task<std::optional<QJsonObject>> ExtensionPushFolders::finalize(const QJsonObject &message)
{
    const std::optional<QString> pushId = NativeMessage::string(message, key("pushId"));
    if (!pushId || !m_activePushDirs.contains(*pushId)) {
        qCCritical(lcPushFolders, "tour_record_finalize: unknown pushId");
        co_return refusal("tour_record_ack", "unknown_push_id");
    }
    const QString pushDir = m_activePushDirs.value(*pushId);
    // Without a step list the folder gets no "metadata.json"; the GUI's ingest says so.
    if (const std::optional<QJsonArray> steps = stepObjects(message)) {
        const QString failure = writeMetadata(pushDir, metadataRecord(*pushId, message, *steps));
        if (!failure.isEmpty()) {
            // The push stays open so that the extension can finalize it again.
            qCCritical(lcPushFolders, "tour_record_finalize: could not write metadata.json: %s",
                       qUtf8Printable(failure));
            QJsonObject refused = refusal("tour_record_ack", "io_error");
            refused.insert(key("pushId"), *pushId);
            co_return refused;
        }
    }
    if (m_deps.post)
        m_deps.post(QStringLiteral("com.orvelo.capture.tourPushReady"),
                    QVariantMap{{key("pushId"), *pushId}, {key("path"), pushDir}});
    m_activePushDirs.remove(*pushId);
    m_writtenShots.remove(*pushId);
    qCInfo(lcPushFolders, "tour_record_finalize: pushId=%s forwarded to GUI via DNC",
           qUtf8Printable(*pushId));
    QJsonObject ack = answer("tour_record_ack", true);
    ack.insert(key("pushId"), *pushId);
    co_return ack;
}
