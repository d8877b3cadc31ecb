#include "capture/AIDescriptionService.h"

#include "api/ConfigResponse.h"
#include "api/OdooAPIClient.h"
#include "api/OdooError.h"
#include "foundation/Clock.h"
#include "foundation/RecordCodec.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {

struct CaptionRequest
{
    QString image;
    void encode(RecordWriter &w) const { w.set(u"image", image); }
};

struct CaptionResponse
{
    QString caption;
    static CaptionResponse decode(const RecordReader &r) { return {r.required<QString>(u"caption")}; }
};

const QString configPath = QStringLiteral("/api/v1/orvelo_capture/config");
const QString captionPath = QStringLiteral("/api/v1/orvelo_capture/caption");

// The first of the caption attempt and the timer to finish decides the answer.
class CaptionRace : public QObject
{
    Q_OBJECT
public:
    bool isSettled() const { return m_result.has_value(); }
    std::optional<QString> result() const { return m_result.value_or(std::nullopt); }
    void settle(std::optional<QString> result)
    {
        if (m_result)
            return;
        m_result = std::move(result);
        Q_EMIT settled();
    }
    std::stop_source timerStop;

Q_SIGNALS:
    void settled();

private:
    std::optional<std::optional<QString>> m_result;
};

} // namespace

// One caption attempt. Once the time limit has passed it is abandoned: its late
// failure says nothing about whether the server offers captions.
struct AIDescriptionService::Attempt
{
    bool abandoned = false;
};

AIDescriptionService::AIDescriptionService(OdooAPIClient &api, Clock &clock, QObject *parent)
    : QObject(parent), m_api(api), m_clock(clock)
{
}

AIDescriptionService::~AIDescriptionService() = default;

void AIDescriptionService::remember(bool available)
{
    m_available = available;
    m_checkedAt = m_clock.now();
}

QCoro::Task<bool> AIDescriptionService::isAvailable(std::shared_ptr<Attempt> attempt)
{
    if (m_available && m_checkedAt.msecsTo(m_clock.now()) < qint64(recheckInterval.count()) * 1000)
        co_return *m_available;
    QPointer<AIDescriptionService> self(this);
    bool offered = false;
    bool failed = false;
    try {
        const ConfigResponse config = co_await m_api.request<ConfigResponse>(configPath, "GET");
        offered = config.aiCaptions.value_or(false);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return false;
    if (failed && attempt->abandoned)
        co_return false;
    remember(!failed && offered);
    co_return *m_available;
}

QCoro::Task<std::optional<QString>> AIDescriptionService::describeNow(QImage image,
                                                                     std::shared_ptr<Attempt> attempt)
{
    QPointer<AIDescriptionService> self(this);
    if (!co_await isAvailable(attempt))
        co_return std::nullopt;
    if (!self)
        co_return std::nullopt;
    const auto jpeg = jpegData(image);
    if (!jpeg)
        co_return std::nullopt;
    const CaptionRequest body{QString::fromLatin1(jpeg->toBase64())};
    try {
        const CaptionResponse answer =
            co_await m_api.request<CaptionResponse>(captionPath, "POST", body);
        const QString caption = answer.caption.trimmed();
        co_return caption.isEmpty() ? std::nullopt : std::optional<QString>(caption);
    } catch (const OdooError &error) {
        const QString text = error.errorDescription();
        if (self && error.kind() == OdooError::Kind::ServerError &&
            (text == u"captions_unavailable" || text == u"portal_user"))
            remember(false);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AIDescriptionService::describe(const QImage &image)
{
    QImage copy = image;
    auto race = std::make_shared<CaptionRace>();
    auto attempt = std::make_shared<Attempt>();

    // Two children, started here and left to finish on their own.
    QPointer<AIDescriptionService> self(this);
    [](QPointer<AIDescriptionService> self, QImage picture, std::shared_ptr<Attempt> attempt,
       std::shared_ptr<CaptionRace> race) -> QCoro::Task<> {
        std::optional<QString> caption;
        if (self)
            caption = co_await self->describeNow(std::move(picture), attempt);
        race->settle(std::move(caption));
    }(self, copy, attempt, race);

    [](Clock &clock, std::shared_ptr<CaptionRace> race) -> QCoro::Task<> {
        const std::stop_token stop = race->timerStop.get_token();
        co_await clock.sleep(timeLimit, stop);
        race->settle(std::nullopt);
    }(m_clock, race);

    if (!race->isSettled())
        co_await qCoro(race.get(), &CaptionRace::settled);
    attempt->abandoned = true;
    race->timerStop.request_stop();
    co_return race->result();
}

std::optional<QByteArray> AIDescriptionService::jpegData(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const int longer = std::max(image.width(), image.height());
    QImage source = image;
    if (longer > maxImageSide) {
        const double scale = double(maxImageSide) / longer;
        const int width = std::max(1, int(std::round(image.width() * scale)));
        const int height = std::max(1, int(std::round(image.height() * scale)));
        QImage bitmap(width, height, QImage::Format_RGB32);
        if (bitmap.isNull())
            return std::nullopt;
        bitmap.fill(Qt::black);
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), image);
        painter.end();
        source = bitmap;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    if (!writer.write(source))
        return std::nullopt;
    return bytes;
}

#include "AIDescriptionService.moc"
