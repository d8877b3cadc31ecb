#include "app/ComposerCaptures.h"

#include "composer/ComposerSession.h"
#include "foundation/Clock.h"

#include <QPointer>
#include <QWidget>

#include <stop_token>

ComposerCaptures::ComposerCaptures(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

QCoro::Task<> ComposerCaptures::take(std::weak_ptr<ComposerSession> session, ScreenshotSource source,
                                     SourceTarget target)
{
    if (source == ScreenshotSource::importFile || !m_deps.capture || !m_deps.clock)
        co_return;
    QPointer<ComposerCaptures> self(this);
    QPointer<QWidget> window = m_deps.window ? m_deps.window() : nullptr;
    if (window)
        window->hide();
    const std::stop_token never;
    co_await m_deps.clock->sleep(settleDelay, never);
    if (!self)
        co_return;
    const Capture capture = m_deps.capture;
    const std::optional<QByteArray> png = co_await capture(source);
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // The SOP the capture was asked for, if it is still open.
    if (const std::shared_ptr<ComposerSession> open = session.lock(); png && open)
        open->applyImage(*png, target, std::nullopt);
}
