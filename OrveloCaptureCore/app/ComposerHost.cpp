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

ComposerHost::ComposerHost(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_dialogs(std::make_unique<WidgetComposerDialogs>(m_deps.dialogParent))
{
    connect(m_deps.model, &ComposerModel::storeChanged, this, &ComposerHost::storeChanged);
    if (m_deps.notifications) {
        m_deps.notifications->observe(HotkeyNotifications::composerAddScreenshotRequested, this,
                                      [this](const QVariantMap &) {
                                          if (m_session && m_shown)
                                              m_session->requestAddScreenshot(m_deps.coordinator != nullptr);
                                      });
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
    if (!store) {
        m_session.reset();
        return;
    }
    if (m_session && m_session->store() == store)
        return;
    ComposerSession::Dependencies deps;
    deps.settings = m_deps.settings;
    deps.notifications = m_deps.notifications;
    // The application's clock outlives every session.
    deps.clock = std::shared_ptr<Clock>(m_deps.clock, [](Clock *) {});
    deps.makeAPIClient = m_deps.makeAPIClient;
    deps.fileSync = m_deps.fileSync;
    deps.dialogs = m_dialogs.get();
    ComposerModel *model = m_deps.model;
    // Read when a publication succeeds: the callback of whoever presented the SOP.
    ComposerSession::SavedCallback onSaved = [model](qint64 tourId, const QString &name) {
        if (model->onSaved())
            model->onSaved()(tourId, name);
    };
    m_session = std::make_shared<ComposerSession>(store, model->orvtourURL(), std::move(onSaved), deps);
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

void ComposerHost::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (m_deps.coordinator)
        m_deps.coordinator->setComposerCaptureActive(shown);
    if (m_deps.hotkeys)
        m_deps.hotkeys->setComposerOpen(shown);
}

QCoro::Task<> ComposerHost::flushAnnotationEdits()
{
    if (std::shared_ptr<ComposerSession> session = m_session)
        co_await session->flushDirtyShots();
}
