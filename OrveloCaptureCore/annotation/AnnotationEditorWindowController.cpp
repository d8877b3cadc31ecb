#include "AnnotationEditorWindowController.h"

#include "AnnotationDocument.h"
#include "ui/EditingShortcutWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

AnnotationEditorWindowController::AnnotationEditorWindowController(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

AnnotationEditorWindowController::~AnnotationEditorWindowController()
{
    close();
}

void AnnotationEditorWindowController::open(std::shared_ptr<AnnotationDocument> document,
                                            const QString &name, SaveCallback onSave,
                                            AnnotationAutoSaver::SaveFunction onAutoSave,
                                            std::function<void()> onDelete)
{
    close();
    m_autoSaver = std::make_unique<AnnotationAutoSaver>(document, autosaveDelay,
                                                        std::move(onAutoSave), m_clock);

    QPointer<AnnotationEditorWindowController> self(this);
    AnnotationEditorView::Callbacks callbacks;
    callbacks.onSave = [self, onSave = std::move(onSave)](
                           const QImage &image, const std::shared_ptr<AnnotationDocument> &doc) {
        if (onSave)
            onSave(image, doc);
        if (self && self->m_autoSaver)
            self->m_autoSaver->markSaved();
    };
    callbacks.onDismiss = [self] {
        if (self)
            self->close();
    };
    if (onDelete) {
        callbacks.onDelete = [self, onDelete = std::move(onDelete)] {
            // Nothing may be saved after the deletion.
            if (self && self->m_autoSaver)
                self->m_autoSaver->stop();
            onDelete();
            if (self)
                self->close();
        };
    }

    auto *window = new EditingShortcutWindow;
    window->setObjectName(QStringLiteral("annotationEditorWindow"));
    window->setWindowTitle(QStringLiteral("Annotate — ") + name);
    window->setMinimumSize(600, 480);
    window->resize(900, 660);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AnnotationEditorView(document, name, std::move(callbacks), window);
    layout->addWidget(m_view);
    window->installEventFilter(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

QCoro::Task<bool> AnnotationEditorWindowController::flush()
{
    if (!m_autoSaver)
        co_return true;
    co_return co_await m_autoSaver->flush();
}

void AnnotationEditorWindowController::close()
{
    if (m_autoSaver) {
        // The snapshot is taken and its save started before flush() first waits.
        auto saving = m_autoSaver->flush();
        Q_UNUSED(saving);
        m_autoSaver->stop();
        m_autoSaver.reset();
    }
    if (QWidget *window = m_window) {
        m_window = nullptr;
        m_view = nullptr;
        window->removeEventFilter(this);
        window->hide();
        window->deleteLater();
    }
}

bool AnnotationEditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        close();
    return QObject::eventFilter(watched, event);
}
