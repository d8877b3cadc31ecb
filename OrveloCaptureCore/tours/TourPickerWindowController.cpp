#include "tours/TourPickerWindowController.h"

#include "api/OdooAPIClient.h"
#include "tours/TourPickerView.h"
#include "ui/EditingShortcutPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

TourPickerWindowController::TourPickerWindowController(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

TourPickerWindowController::~TourPickerWindowController()
{
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
}

EditingShortcutPanel *TourPickerWindowController::window() const
{
    return m_window;
}

TourPickerView *TourPickerWindowController::view() const
{
    return m_view;
}

void TourPickerWindowController::open()
{
    closeWindow();

    auto *window = new EditingShortcutPanel(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                         Qt::CustomizeWindowHint);
    window->setObjectName(QStringLiteral("tourPickerWindow"));
    window->setWindowTitle(QStringLiteral("Import from Orvelo"));
    window->setModal(false);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *view = new TourPickerView(m_deps.makeAPIClient, window);
    layout->addWidget(view);

    QPointer<TourPickerWindowController> self(this);
    connect(view, &TourPickerView::dismissRequested, window, &QDialog::reject);
    connect(view, &TourPickerView::importRequested, this, [self](QList<qint64> ids) {
        if (!self)
            return;
        self->closeWindow();
        if (self->m_deps.importTours && !ids.isEmpty())
            self->m_deps.importTours(std::move(ids));
    });
    // Cancel, Escape and the title bar's close button all end the dialog.
    connect(window, &QDialog::finished, this, [this, window] {
        if (m_window == window)
            windowWillClose();
    });

    window->adjustSize();
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());

    m_window = window;
    m_view = view;
    window->show();
    window->raise();
    window->activateWindow();
}

void TourPickerWindowController::closeWindow()
{
    if (m_window)
        m_window->reject();
}

void TourPickerWindowController::windowWillClose()
{
    QPointer<EditingShortcutPanel> window = m_window;
    m_window = nullptr;
    m_view = nullptr;
    if (window)
        window->deleteLater();
}
