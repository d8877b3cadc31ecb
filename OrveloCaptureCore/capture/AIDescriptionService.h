#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class OdooAPIClient;

// Asks the connected server for a one-line caption of a screenshot. The server says
// through its configuration ("ai_captions") whether it offers captions; the answer is
// remembered for 900 seconds, and a refusal of a caption ("captions_unavailable",
// "portal_user") turns captions off for that long. Never fails towards its caller:
// anything but a usable caption within 15 seconds is no caption.
//
// GUI thread only; one per process, created by the application.
class AIDescriptionService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds recheckInterval{900};
    static constexpr std::chrono::seconds timeLimit{15};
    static constexpr int maxImageSide = 1568;

    AIDescriptionService(OdooAPIClient &api, Clock &clock, QObject *parent = nullptr);
    ~AIDescriptionService() override;

    // The trimmed caption, or nothing.
    QCoro::Task<std::optional<QString>> describe(const QImage &image);

    // The JPEG (quality 0.8) sent for `image`: at most 1568 pixels on its longer side,
    // never enlarged, without alpha. Nothing when it cannot be encoded.
    static std::optional<QByteArray> jpegData(const QImage &image);

    // The remembered answer, for tests and diagnostics.
    std::optional<bool> available() const { return m_available; }

    // Internal to the source file.
    struct Attempt;

private:
    QCoro::Task<std::optional<QString>> describeNow(QImage image, std::shared_ptr<Attempt> attempt);
    QCoro::Task<bool> isAvailable(std::shared_ptr<Attempt> attempt);
    void remember(bool available);

    OdooAPIClient &m_api;
    Clock &m_clock;
    std::optional<bool> m_available;
    QDateTime m_checkedAt;
};
