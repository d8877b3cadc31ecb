#include "capture/RegionSelectorSession.h"

#include "capture/RegionSelectorView.h"
#include "capture/RegionSelectorWindow.h"

#include "platform/DesktopCompositing.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

RegionSelectorSession::RegionSelectorSession(QObject *parent) : QObject(parent)
{
    for (QScreen *screen : QGuiApplication::screens())
        m_screenFrames.append(screen->geometry());
}

RegionSelectorSession::~RegionSelectorSession()
{
    // A session dropped mid-selection still takes its panels and grabs away.
    for (RegionSelectorWindow *window : std::as_const(m_windows)) {
        window->tearDown();
        delete window;
    }
}

QList<QRect> RegionSelectorSession::snapTargets(const QList<QRect> &windowFrames)
{
    QList<QRect> targets;
    for (const QRect &frame : windowFrames) {
        if (frame.width() > 50 && frame.height() > 50)
            targets.append(frame);
    }
    return targets;
}

QCoro::Task<std::optional<QRectF>> RegionSelectorSession::select()
{
    if (m_started || m_screenFrames.isEmpty())
        co_return std::nullopt;
    m_started = true;
    QPointer<RegionSelectorSession> self(this);

    // Every panel has its still image of the screen before any of them shows. Taken
    // off this thread where a source gives them; a panel whose image is missing grabs
    // its screen itself.
    QList<QImage> stills(m_screenFrames.size());
    if (m_stillSource && !isCompositingManagerRunning()) {
        const QList<QRect> frames = m_screenFrames;
        const StillImageSource source = m_stillSource;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QRect frame = frames.at(i);
            // The source reads device pixels; only an unscaled screen shows them one to one.
            const QScreen *screen = QGuiApplication::screenAt(frame.center());
            if (!screen || screen->devicePixelRatio() != 1.0)
                continue;
            try {
                stills[i] = co_await source(frame);
            } catch (...) {
                // The panel grabs its screen itself.
                stills[i] = QImage();
            }
            if (!self)
                co_return std::nullopt;
            if (stills.at(i).size() != frame.size())
                stills[i] = QImage();
        }
    }
    for (qsizetype i = 0; i < m_screenFrames.size(); ++i) {
        const QRect frame = m_screenFrames.at(i);
        auto *window = new RegionSelectorWindow(frame, stills.at(i));
        window->onSelection = [self](const QRectF &selection) {
            if (self)
                self->finish(selection);
        };
        window->onCancel = [self] {
            if (self)
                self->finish(std::nullopt);
        };
        window->onSelectionDidBegin = [self, window] {
            if (self)
                self->clearOthers(window);
        };
        window->keyMonitor = [self](int key, Qt::KeyboardModifiers modifiers) {
            return self && self->monitorKey(key, modifiers);
        };
        m_windows.append(window);
    }
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        RegionSelectorWindow *window = m_windows.at(i);
        window->selectorView()->reset();
        // The last screen's panel holds the keyboard; the session routes keys to the
        // panel they are for.
        window->showOverlay(i == m_windows.size() - 1);
        window->selectorView()->setFocus();
    }
    Q_EMIT shown();
    loadSnapFrames();

    if (!m_finished)
        co_await qCoro(this, &RegionSelectorSession::finishedSelecting);
    if (!self)
        co_return std::nullopt;
    const std::optional<QRectF> result = m_result;
    if (m_settleDelay.count() > 0) {
        co_await QCoro::sleepFor(m_settleDelay);
    }
    co_return result;
}

QCoro::Task<> RegionSelectorSession::loadSnapFrames()
{
    if (!m_snapSource)
        co_return;
    QPointer<RegionSelectorSession> self(this);
    QList<QRect> frames;
    try {
        frames = co_await m_snapSource();
    } catch (...) {
        // Without the window list nothing snaps; the panels work as before.
        co_return;
    }
    if (!self || self->m_finished)
        co_return;
    const QList<QRect> targets = snapTargets(frames);
    for (RegionSelectorWindow *window : std::as_const(self->m_windows))
        window->selectorView()->setSnapFrames(targets);
}

void RegionSelectorSession::finish(std::optional<QRectF> result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    for (RegionSelectorWindow *window : std::as_const(m_windows)) {
        window->tearDown();
        window->deleteLater();
    }
    m_windows.clear();
    Q_EMIT finishedSelecting();
}

void RegionSelectorSession::clearOthers(RegionSelectorWindow *keep)
{
    for (RegionSelectorWindow *window : std::as_const(m_windows)) {
        if (window != keep)
            window->selectorView()->reset();
    }
}

bool RegionSelectorSession::monitorKey(int key, Qt::KeyboardModifiers modifiers)
{
    RegionSelectorView *holder = nullptr;
    for (RegionSelectorWindow *window : std::as_const(m_windows)) {
        if (window->selectorView()->hasSelection()) {
            holder = window->selectorView();
            break;
        }
    }
    switch (key) {
    case Qt::Key_Escape:
        finish(std::nullopt);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Return commits the selection of whichever screen holds one.
        if (holder)
            holder->handleKey(key, modifiers);
        return true;
    default:
        return false;
    }
}
