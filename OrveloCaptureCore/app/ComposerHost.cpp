#include "app/ComposerHost.h"

#include "api/OdooAPIClient.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "composer/ComposerDialogs.h"
#include "composer/TourComposerView.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "mainwindow/ComposerModel.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourLocalStore.h"

#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

Q_LOGGING_CATEGORY(lcComposerHost, "com.orvelo.capture.ComposerHost")

} // namespace

ComposerHost::ComposerHost(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_dialogs(std::make_unique<WidgetComposerDialogs>(m_deps.dialogParent))
{
    connect(m_deps.model, &ComposerModel::storeChanged, this, &ComposerHost::storeChanged);
    if (m_deps.notifications) {
        m_deps.notifications->observe(
            HotkeyNotifications::composerAddScreenshotRequested, this, [this](const QVariantMap &) {
                if (m_session && m_shown)
                    m_session->requestAddScreenshot(capturesScreenshots());
            });
        m_deps.notifications->observe(
            HotkeyNotifications::composerCaptureRequested, this,
            [this](const QVariantMap &userInfo) { captureRequested(userInfo); });
    }
    storeChanged();
}

ComposerHost::~ComposerHost()
{
    setShown(false);
}

void ComposerHost::storeChanged()
{
    const std::shared_ptr<TourLocalStore> &store = m_deps.model->store();
    if (m_session && m_session->store() == store)
        return;
    if (m_session) {
        retire(m_session->store());
        keepWhileChecking(m_session);
    }
    m_hold.reset();
    if (!store) {
        m_session.reset();
        return;
    }
    m_hold = TourLocalStore::holdWorkingFolder(store->metadata().id);
    // Another SOP takes the composer's place: the drawings of the one it replaces are
    // rendered and queued now, and their writes finish without its session.
    if (m_session)
        m_session->flushDirtyShots();
    ComposerSession::Dependencies deps;
    deps.settings = m_deps.settings;
    deps.notifications = m_deps.notifications;
    // The application's clock outlives every session.
    deps.clock = std::shared_ptr<Clock>(m_deps.clock, [](Clock *) {});
    deps.makeAPIClient = m_deps.makeAPIClient;
    deps.fileSync = m_deps.fileSync;
    deps.dialogs = m_dialogs.get();
    deps.handleSource = m_handleSource;
    // The application's one redactor, which queues the checks of one SOP from everywhere.
    if (SopPersonalDataRedactor *redactor = m_deps.redactor) {
        deps.checkPersonalData = [redactor](std::shared_ptr<TourLocalStore> checked) {
            return redactor->check(std::move(checked));
        };
    }
    ComposerModel *model = m_deps.model;
    // Read when a publication succeeds: the callback of whoever presented the SOP.
    ComposerSession::SavedCallback onSaved = [model](qint64 tourId, const QString &name) {
        if (model->onSaved())
            model->onSaved()(tourId, name);
    };
    m_session =
        std::make_shared<ComposerSession>(store, model->orvtourURL(), std::move(onSaved), deps);
}

QWidget *ComposerHost::makeView(QWidget *parent, std::function<void()> dismiss)
{
    if (!m_session)
        return nullptr;
    TourComposerView::Hooks hooks;
    hooks.dismiss = std::move(dismiss);
    // A composer that goes after its successor came speaks no more.
    const quint64 number = ++m_viewCount;
    hooks.shownChanged = [this, number](bool shown) {
        if (number == m_viewCount)
            setShown(shown);
    };
    auto *view = new TourComposerView(m_session, std::move(hooks), parent);
    m_view = view;
    return view;
}

void ComposerHost::setSourceHandler(std::function<void(ScreenshotSource, SourceTarget)> handler)
{
    m_handleSource = std::move(handler);
}

void ComposerHost::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!capturesScreenshots())
        return;
    m_deps.coordinator->setComposerCaptureActive(shown);
    if (m_deps.hotkeys)
        m_deps.hotkeys->setComposerOpen(shown);
}

void ComposerHost::captureRequested(const QVariantMap &userInfo)
{
    if (!m_session || !m_shown)
        return;
    // Only a kind the coordinator sends; anything else is not a capture request.
    const QVariant kind = userInfo.value(CaptureCoordinator::composerCaptureKindKey);
    if (kind.typeId() != QMetaType::Int)
        return;
    switch (ComposerCaptureKind(kind.toInt())) {
    case ComposerCaptureKind::FullScreen:
        m_session->requestCapture(ScreenshotSource::fullScreen);
        return;
    case ComposerCaptureKind::Region:
        m_session->requestCapture(ScreenshotSource::area);
        return;
    case ComposerCaptureKind::Window:
        m_session->requestCapture(ScreenshotSource::window);
        return;
    }
}

QCoro::Task<> ComposerHost::flushAnnotationEdits()
{
    // The flush finishes without its session, so the session is not kept here: it must
    // not outlive the application's services it was made with.
    if (m_session)
        co_await m_session->flushDirtyShots();
}

void ComposerHost::retire(const std::shared_ptr<TourLocalStore> &store)
{
    if (!store)
        return;
    const quint64 key = ++m_retiredCount;
    // The hold goes with the store's last write, not with the composer.
    m_finishing.insert(key, {store->metadata().id, m_hold});
    // Should the last holder let go on a worker thread, the bookkeeping stays on this one.
    connect(store.get(), &QObject::destroyed, this, [this, key] { m_finishing.remove(key); });
}

void ComposerHost::keepWhileChecking(std::shared_ptr<ComposerSession> session)
{
    SopPersonalDataCheckQueue &queue = session->checkQueue();
    if (!queue.isBusy())
        return;
    ComposerSession *kept = session.get();
    m_checking.push_back(std::move(session));
    connect(
        &queue, &SopPersonalDataCheckQueue::idle, this,
        [this, kept] {
            // Anything drawn after the check's own writes; they finish without the session.
            kept->flushDirtyShots();
            // Let go once the queue's signal has returned.
            QTimer::singleShot(0, this, [this, kept] {
                std::erase_if(m_checking, [kept](const std::shared_ptr<ComposerSession> &held) {
                    return held.get() == kept;
                });
            });
        },
        Qt::SingleShotConnection);
}

bool ComposerHost::isFinishing(const QString &tourId) const
{
    for (auto it = m_finishing.cbegin(); it != m_finishing.cend(); ++it) {
        if (it.value().tourId == tourId)
            return true;
    }
    return false;
}

QCoro::Task<> ComposerHost::settle(QString tourId)
{
    QPointer<ComposerHost> self(this);
    constexpr std::chrono::milliseconds poll{20};
    for (std::chrono::milliseconds waited{0}; self && self->isFinishing(tourId); waited += poll) {
        if (waited >= settleLimit) {
            qCWarning(lcComposerHost).noquote()
                << QStringLiteral("SOP %1 is still being written by a closed composer; its working "
                                  "folder stays held until that ends")
                       .arg(tourId);
            co_return;
        }
        co_await QCoro::sleepFor(poll);
    }
}
