#include "mainwindow/ScreenshotSectionView.h"

#include "annotation/AnnotationEditorView.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEditors.h"
#include "history/CaptureGalleryView.h"
#include "mainwindow/SectionDivider.h"

#include <QStackedWidget>
#include <QVBoxLayout>

ScreenshotSectionView::ScreenshotSectionView(const CaptureSections &sections, QWidget *parent)
    : QWidget(parent), m_editors(*sections.editors)
{
    setObjectName(QStringLiteral("screenshotSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_browse = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_browse);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *menuRow = new QVBoxLayout;
    menuRow->setContentsMargins(16, 8, 16, 8);
    m_menu = new CaptureMenuView(*sections.coordinator, sections.hotkeys, sections.menuActions, m_browse);
    menuRow->addWidget(m_menu);
    column->addLayout(menuRow);
    column->addWidget(new SectionDivider(m_browse));
    m_gallery = new CaptureGalleryView(sections.coordinator->history(), sections.galleryActions, m_browse);
    column->addWidget(m_gallery, 1);
    m_stack->addWidget(m_browse);

    connect(&m_editors, &CaptureEditors::inlineEditorChanged, this, &ScreenshotSectionView::refresh);
    refresh();
}

bool ScreenshotSectionView::isEditorShown() const
{
    return m_editor && m_stack->currentWidget() == m_editor;
}

void ScreenshotSectionView::refresh()
{
    const std::optional<CaptureResult> &result = m_editors.inlineEditorResult();
    const bool open = result && m_editors.inlineEditorDocument();
    const std::optional<QUuid> capture = open ? std::optional(result->id) : std::nullopt;
    if (m_editor && capture == m_editorCapture) {
        m_stack->setCurrentWidget(m_editor);
        return;
    }
    // Another capture, or none: the old editor and its view state go.
    if (m_editor) {
        m_stack->removeWidget(m_editor);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    m_editorCapture = capture;
    if (open) {
        m_editor = m_editors.createInlineEditorView(m_stack);
        if (m_editor) {
            m_stack->addWidget(m_editor);
            m_stack->setCurrentWidget(m_editor);
            return;
        }
    }
    m_stack->setCurrentWidget(m_browse);
}

ObservedFlag ScreenshotSectionView::inlineEditorFlag(CaptureEditors &editors)
{
    QPointer<CaptureEditors> source(&editors);
    return {[source] { return source && source->inlineEditorResult() && source->inlineEditorDocument(); },
            [source](QObject *context, std::function<void()> changed) {
                if (source)
                    QObject::connect(source, &CaptureEditors::inlineEditorChanged, context, std::move(changed));
            }};
}
