#include "app/MenuActions.h"

#include "account/LoginView.h"
#include "shell/DocsLinks.h"
#include "settings/SettingsKeys.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyBindings.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcMenus, "com.orvelo.capture.Menus")

void run(const std::function<void()> &callback, const char *what)
{
    if (callback)
        callback();
    else
        qCInfo(lcMenus) << what << "is not available in this build";
}

} // namespace

MenuActions::MenuActions(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void MenuActions::applyKeyEquivalent(QAction *item, HotkeyAction action) const
{
    const HotkeyCombo combo = m_services.hotkeys ? m_services.hotkeys->combo(action) : HotkeyCombo::unbound();
    // Only Ctrl, Alt, Shift and Super of the binding count; an unbound action or a key
    // without a menu character gives no shortcut.
    item->setShortcut(CaptureHotkeyManager::menuShortcut(combo));
}

bool MenuActions::allowed(AuthGate::Reason reason) const
{
    return !m_services.gate || m_services.gate->ensureLoggedIn(reason);
}

void MenuActions::captureScreenFromMenu()
{
    if (!allowed(AuthGate::Reason::capture))
        return;
    if (QPointer<CaptureCoordinator> capture = m_services.capture)
        capture->captureFullScreen();
}

void MenuActions::captureRegionFromMenu()
{
    if (allowed(AuthGate::Reason::capture))
        run(m_services.captureRegionInteractive, "Region capture");
}

void MenuActions::captureWindowFromMenu()
{
    if (allowed(AuthGate::Reason::capture))
        run(m_services.pickAndCaptureWindow, "Window capture");
}

void MenuActions::recordScreenFromMenu()
{
    if (allowed(AuthGate::Reason::capture))
        run(m_services.startFullDisplayRecording, "Screen recording");
}

void MenuActions::recordRegionFromMenu()
{
    if (allowed(AuthGate::Reason::capture))
        run(m_services.startRegionRecording, "Region recording");
}

void MenuActions::recordTourFromMenu()
{
    // The recording controller asks for what it needs itself.
    run(m_services.requestTourRecording, "SOP recording");
}

void MenuActions::editTourFromMenu()
{
    if (allowed(AuthGate::Reason::general))
        run(m_services.openTourPicker, "The SOP picker");
}

void MenuActions::openMainWindowSection(const QAction *item)
{
    const QVariant data = item ? item->data() : QVariant();
    const QString raw = data.typeId() == QMetaType::QString ? data.toString() : QStringLiteral("screenshot");
    const MainSection section = MainSections::fromRawValue(raw).value_or(MainSection::screenshot);
    if (m_services.openMainWindow)
        m_services.openMainWindow(section);
}

void MenuActions::openSettingsFromMenu()
{
    if (allowed(AuthGate::Reason::general) && m_services.openMainWindow)
        m_services.openMainWindow(MainSection::settings);
}

void MenuActions::openAboutFromMenu()
{
    if (m_services.openMainWindow)
        m_services.openMainWindow(MainSection::about);
}

void MenuActions::openPermissionsFromMenu()
{
    if (m_services.openPermissions)
        m_services.openPermissions();
}

void MenuActions::openFileFromMenu()
{
    run(m_services.openFile, "Opening files");
}

void MenuActions::checkForUpdates()
{
    qCInfo(lcMenus) << "Manual update check requested";
    run(m_services.checkForUpdates, "The updater");
}

QWidget *MenuActions::focusChainReceiver(QWidget *target, const char *slot)
{
    if (!target) {
        if (QWidget *window = QApplication::activeWindow())
            target = window->focusWidget() ? window->focusWidget() : window;
    }
    for (QWidget *widget = target; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
            return widget;
    }
    return nullptr;
}

void MenuActions::sendAlongFocusChain(QWidget *target, const char *slot) const
{
    // Nothing happens when no widget along the chain has the slot.
    if (QWidget *receiver = focusChainReceiver(target, slot))
        QMetaObject::invokeMethod(receiver, slot);
}

bool MenuActions::canSave()
{
    return focusChainReceiver(nullptr, saveDocumentSlot) != nullptr;
}

void MenuActions::saveFromMenu(QWidget *target)
{
    sendAlongFocusChain(target, saveDocumentSlot);
}

void MenuActions::saveAsFromMenu(QWidget *target)
{
    sendAlongFocusChain(target, saveDocumentAsSlot);
}

void MenuActions::openDocumentation()
{
    if (m_services.openDocumentation)
        m_services.openDocumentation(DocsLinks::desktopDocsPath);
}

void MenuActions::reportIssue()
{
    const QString server =
        m_services.defaults ? m_services.defaults->string(SettingsKeys::odooUrl).value_or(QString()) : QString();
    const std::optional<QUrl> page = LoginView::reportIssueURL(server);
    if (!page) {
        if (m_services.openMainWindow)
            m_services.openMainWindow(std::nullopt);
        return;
    }
    if (m_services.openUrl)
        m_services.openUrl(*page);
    else
        QDesktopServices::openUrl(*page);
}

void MenuActions::quitFromMenu()
{
    run(m_services.quit, "Quitting");
}
