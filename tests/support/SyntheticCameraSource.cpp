#include "support/SyntheticCameraSource.h"

#include <QPainter>

SyntheticCameraSource::SyntheticCameraSource(Options options) : m_options(std::move(options)) {}

SyntheticCameraSource::~SyntheticCameraSource()
{
    stop();
}

QColor SyntheticCameraSource::sequenceColour(int frameNumber)
{
    // Multiplying by an odd number is one-to-one modulo 2^24: distinct for 2^24 frames.
    const unsigned n = unsigned(frameNumber) * 2654435761u;
    return QColor::fromRgb((n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
}

QImage SyntheticCameraSource::paint(QSize size, Pattern pattern, int frameNumber)
{
    QImage image(size, QImage::Format_RGB32);
    if (pattern == Pattern::sequence) {
        image.fill(sequenceColour(frameNumber));
        return image;
    }
    const int w = size.width();
    const int h = size.height();
    const int side = std::min(w, h);
    QPainter painter(&image);
    if (w >= h) {
        const int band = (w - side) / 2;
        painter.fillRect(0, 0, band, h, firstBand);
        painter.fillRect(band + side, 0, w - band - side, h, secondBand);
        painter.fillRect(band, 0, side / 2, h, centreLeft);
        painter.fillRect(band + side / 2, 0, side - side / 2, h, centreRight);
    } else {
        const int band = (h - side) / 2;
        painter.fillRect(0, 0, w, band, firstBand);
        painter.fillRect(0, band + side, w, h - band - side, secondBand);
        painter.fillRect(0, band, side / 2, side, centreLeft);
        painter.fillRect(side / 2, band, side - side / 2, side, centreRight);
    }
    return image;
}

bool SyntheticCameraSource::open(const QString &deviceID)
{
    if (m_options.refusedIDs.contains(deviceID))
        return false;
    std::lock_guard lock(m_mutex);
    m_openedID = deviceID;
    return true;
}

QString SyntheticCameraSource::openedID() const
{
    std::lock_guard lock(m_mutex);
    return m_openedID;
}

void SyntheticCameraSource::start(FrameHandler handler)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_openedID.isEmpty() || m_running)
            return;
        m_handler = std::move(handler);
        m_running = true;
    }
    if (m_options.interval.count() > 0)
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void SyntheticCameraSource::stop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
    m_running = false;
}

bool SyntheticCameraSource::deliverFrame()
{
    std::lock_guard lock(m_mutex);
    if (!m_handler)
        return false;
    m_handler(paint(m_options.size, m_options.pattern, m_delivered));
    ++m_delivered;
    return true;
}

void SyntheticCameraSource::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        deliverFrame();
        std::unique_lock lock(m_waitMutex);
        m_wake.wait_for(lock, stop, m_options.interval, [] { return false; });
    }
}
