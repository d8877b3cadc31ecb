#pragma once

#include "mainwindow/CaptureSections.h"
#include "mainwindow/ObservedFlag.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CaptureGalleryView;
class QStackedWidget;

// The main window's screenshot section: the capture buttons, a divider and the
// screenshot gallery; while a capture is open for inline editing, the annotation
// editor alone in their place. A capture opened after another gets a fresh editor.
class ScreenshotSectionView : public QWidget
{
    Q_OBJECT
public:
    // Needs the coordinator and the editors of `sections`.
    explicit ScreenshotSectionView(const CaptureSections &sections, QWidget *parent = nullptr);

    bool isEditorShown() const;
    CaptureMenuView *menu() const { return m_menu; }
    CaptureGalleryView *gallery() const { return m_gallery; }
    // The inline editor on screen, or null.
    QWidget *editor() const { return m_editor; }

    // Whether the editors have a capture open inline, for the window's header.
    static ObservedFlag inlineEditorFlag(CaptureEditors &editors);

private:
    void refresh();

    CaptureEditors &m_editors;
    QStackedWidget *m_stack;
    QWidget *m_browse;
    CaptureMenuView *m_menu;
    CaptureGalleryView *m_gallery;
    QPointer<QWidget> m_editor;
    std::optional<QUuid> m_editorCapture;
};
