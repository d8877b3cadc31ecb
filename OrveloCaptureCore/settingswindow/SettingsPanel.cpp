#include "settingswindow/SettingsPanel.h"

#include "extension/ExtensionConnectionMonitor.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "platform/PermissionProbe.h"
#include "settings/SettingsStore.h"
#include "settingswindow/SettingsForms.h"
#include "ui/OV.h"
#include "ui/TokenFill.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

using Permission = PermissionProbe::Permission;

SettingsPanel::PermissionStates readPermissions(const PermissionProbe &probe)
{
    return {probe.isGranted(Permission::ScreenRecording), probe.isGranted(Permission::Accessibility),
            probe.isGranted(Permission::Camera), probe.isGranted(Permission::Microphone)};
}

QCoro::Task<> pollWhileShown(Clock &clock, std::stop_token stop, QPointer<SettingsPanel> panel)
{
    for (;;) {
        const std::chrono::milliseconds interval = SettingsPanel::permissionPollInterval;
        const std::stop_token sleepStop = stop;
        const bool elapsed = co_await clock.sleep(interval, sleepStop);
        if (!elapsed || stop.stop_requested() || !panel)
            co_return;
        panel->refreshPermissions();
    }
}

QCoro::Task<> clearNoteLater(Clock &clock, quint64 serial, QPointer<SettingsPanel> panel)
{
    const std::chrono::milliseconds duration = SettingsPanel::extensionNoteDuration;
    co_await clock.sleep(duration);
    if (!panel || panel->extensionState().noteSerial != serial)
        co_return;
    panel->extensionState().note.reset();
    panel->scheduleRebuild();
}

// Where the focus was in a form, by the focused widget's object name, so that a
// rebuilt form gives it back to the same field with the caret where it was.
struct FocusMark
{
    QString name;
    int cursor = -1;
};

std::optional<FocusMark> focusIn(QWidget *form)
{
    QWidget *focused = form ? form->focusWidget() : nullptr;
    if (!focused || !form->isAncestorOf(focused))
        return std::nullopt;
    // A line edit inside a composite control (a spin box) carries no name of its own.
    QWidget *named = focused;
    while (named && named != form && named->objectName().isEmpty())
        named = named->parentWidget();
    if (!named || named == form)
        return std::nullopt;
    FocusMark mark{named->objectName()};
    if (auto *edit = qobject_cast<QLineEdit *>(focused))
        mark.cursor = edit->cursorPosition();
    return mark;
}

void restoreFocus(QWidget *form, const FocusMark &mark)
{
    auto *named = form->findChild<QWidget *>(mark.name);
    if (!named)
        return;
    QWidget *target = named->focusProxy() ? named->focusProxy() : named;
    if (auto *edit = named->findChild<QLineEdit *>(); edit && !qobject_cast<QLineEdit *>(named))
        target = edit;
    target->setFocus(Qt::OtherFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(target); edit && mark.cursor >= 0)
        edit->setCursorPosition(mark.cursor);
}

} // namespace

SettingsPanel::SettingsPanel(SettingsServices services, SettingsTab tab, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_tab(tab)
{
    Q_ASSERT(m_services.settings && m_services.clock && m_services.probe);
    m_permissions = readPermissions(*m_services.probe);
    m_extension.typedId = m_services.settings->chromeExtensionId();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);

    auto *canvas = new TokenFill(OV::surface);
    auto *row = new QHBoxLayout(canvas);
    row->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(canvas);
    m_column->setMaximumWidth(maxFormWidth);
    auto *columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(formMargin, formMargin, formMargin, formMargin);
    columnLayout->setSpacing(0);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    m_scroll->setWidget(canvas);

    connect(m_services.settings, &SettingsStore::settingChanged, this,
            [this](const QString &) { scheduleRebuild(); });
    if (m_services.notifications) {
        m_services.notifications->observe(SettingsStore::connectionChangedNotification, this,
                                          [this](const QVariantMap &) { scheduleRebuild(); });
    }
    if (auto *monitor = m_services.extensionMonitor) {
        connect(monitor, &ExtensionConnectionMonitor::freshChanged, this, [this] {
            if (m_tab == SettingsTab::general)
                scheduleRebuild();
        });
        connect(monitor, &ExtensionConnectionMonitor::lastOriginChanged, this, [this] {
            if (m_tab == SettingsTab::general)
                scheduleRebuild();
        });
    }

    rebuild();
}

SettingsPanel::~SettingsPanel()
{
    stopPolling();
}

void SettingsPanel::setTab(SettingsTab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    m_scroll->verticalScrollBar()->setValue(0);
    rebuild();
    m_scroll->verticalScrollBar()->setValue(0);
}

void SettingsPanel::refreshPermissions()
{
    const PermissionStates states = readPermissions(*m_services.probe);
    if (states == m_permissions)
        return;
    m_permissions = states;
    if (m_tab == SettingsTab::general)
        scheduleRebuild();
}

void SettingsPanel::flashExtensionNote(const QString &note)
{
    m_extension.note = note;
    const quint64 serial = ++m_extension.noteSerial;
    scheduleRebuild();
    clearNoteLater(*m_services.clock, serial, this);
}

void SettingsPanel::scheduleRebuild()
{
    if (m_tab == SettingsTab::shortcuts || m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_rebuildQueued)
                return;
            rebuild();
        },
        Qt::QueuedConnection);
}

void SettingsPanel::rebuild()
{
    m_rebuildQueued = false;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int scrolled = bar->value();
    const std::optional<FocusMark> focus = focusIn(m_form);

    QWidget *old = m_form;
    m_form = makeForm();
    m_form->setObjectName(QStringLiteral("settingsForm"));
    auto *columnLayout = static_cast<QVBoxLayout *>(m_column->layout());
    if (old) {
        columnLayout->replaceWidget(old, m_form);
        old->hide();
        old->deleteLater();
    } else {
        columnLayout->addWidget(m_form);
        columnLayout->addStretch(1);
    }
    m_form->show();
    if (focus)
        restoreFocus(m_form, *focus);
    // The new form gets its height on the next layout pass; set the position then too.
    m_column->adjustSize();
    bar->setValue(scrolled);
    QMetaObject::invokeMethod(
        this, [bar = QPointer<QScrollBar>(bar), scrolled] {
            if (bar)
                bar->setValue(scrolled);
        },
        Qt::QueuedConnection);
    Q_EMIT rebuilt();
}

QWidget *SettingsPanel::makeForm()
{
    switch (m_tab) {
    case SettingsTab::general:
        return makeGeneralForm(*this, m_column);
    case SettingsTab::shortcuts:
        return makeShortcutsForm(*this, m_column);
    case SettingsTab::recording:
        return makeRecordingForm(*this, m_column);
    case SettingsTab::screenshot:
        return makeScreenshotForm(*this, m_column);
    }
    return new QWidget(m_column);
}

void SettingsPanel::showInfoAlert(const QString &text)
{
    if (m_infoAlert)
        m_infoAlert->close();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, text, text, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("settingsInfoAlert"));
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_infoAlert = alert;
    alert->open();
}

QMessageBox *SettingsPanel::infoAlert() const
{
    return m_infoAlert;
}

void SettingsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshPermissions();
    startPolling();
}

void SettingsPanel::hideEvent(QHideEvent *event)
{
    stopPolling();
    QWidget::hideEvent(event);
}

void SettingsPanel::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_poll = std::stop_source();
    pollWhileShown(*m_services.clock, m_poll.get_token(), this);
}

void SettingsPanel::stopPolling()
{
    if (!m_polling)
        return;
    m_polling = false;
    m_poll.request_stop();
}
