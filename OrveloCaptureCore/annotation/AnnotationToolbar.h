#pragma once

#include "AnnotationSelectionInfo.h"
#include "AnnotationTool.h"

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

class AnnotationCanvasView;
class AnnotationDocument;
class AnnotationToolButton;
class ColorSwatchButton;
class QAbstractButton;
class SplitToolButton;
class ToolbarIconButton;
class ToolbarSlider;
class PalettePopover;

// The toolbar above the annotation canvas: a button for every tool, split buttons for
// the outlined and filled variants, colour swatches and a palette, the sliders that
// apply to the current tool or selection, undo and redo, crop and the legend, on one row
// where the host is wide enough and wrapping onto further rows where it is not.
// Choosing a tool sets the document's tool restyled with the toolbar's colour and sizes; colour and
// font changes also restyle the selection of the toolbar's own canvas (never another window's).
// Each enabled tool has a single-key shortcut in its window, which text inputs keep for typing.
class AnnotationToolbar : public QWidget
{
    Q_OBJECT
public:
    struct IntBinding
    {
        std::function<int()> get;
        std::function<void(int)> set;
    };
    struct ColorBinding
    {
        std::function<QColor()> get;
        std::function<void(const QColor &)> set;
    };

    explicit AnnotationToolbar(std::shared_ptr<AnnotationDocument> document,
                               QWidget *parent = nullptr);
    ~AnnotationToolbar() override;

    void setDocument(std::shared_ptr<AnnotationDocument> document);
    // The canvas whose selection the style controls restyle and whose selection
    // summary the toolbar shows.
    void setCanvas(AnnotationCanvasView *canvas);
    // Shortcut keys of tools shown disabled.
    void setDisabledKeys(QSet<QChar> keys);
    void setSelectionInfo(const AnnotationSelectionInfo &info);
    // The SOP composer's step-marker radius and colour; without them no marker slider.
    void setMarkerRadiusBinding(std::optional<IntBinding> binding);
    void setMarkerColorBinding(std::optional<ColorBinding> binding);

    // The same kind of tool carrying the toolbar's current colour and sizes.
    AnnotationTool activeTool(const AnnotationTool &tool) const;

    QColor selectedColor() const { return m_selectedColor; }
    qreal strokeWidth() const { return m_strokeWidth; }
    qreal fontSize() const { return m_fontSize; }
    qreal blurRadius() const { return m_blurRadius; }
    const AnnotationSelectionInfo &selectionInfo() const { return m_selectionInfo; }

    // The eight palette colours; the first two have quick swatches.
    static const QList<QColor> &brandPalette();
    // The tools the legend lists, in order.
    static QList<AnnotationTool> legendTools();

    // Parts, for hosts and tests.
    QList<AnnotationToolButton *> toolButtons() const { return m_toolButtons; }
    QList<SplitToolButton *> splitButtons() const { return m_splitButtons; }
    QList<ColorSwatchButton *> quickSwatches() const { return m_quickSwatches; }
    QAbstractButton *undoButton() const;
    QAbstractButton *redoButton() const;
    QAbstractButton *moreColorsButton() const;
    QAbstractButton *legendButton() const;
    QWidget *colorControls() const { return m_colorControls; }
    ToolbarSlider *widthSlider() const { return m_widthSlider; }
    ToolbarSlider *fontSlider() const { return m_fontSlider; }
    ToolbarSlider *selectionFontSlider() const { return m_selectionFontSlider; }
    ToolbarSlider *blurSlider() const { return m_blurSlider; }
    ToolbarSlider *markerSizeSlider() const { return m_markerSlider; }
    PalettePopover *palettePopover() const { return m_palette; }
    QWidget *legendPopover() const { return m_legend; }

    // Picks a colour as the swatches and the palette do.
    void chooseColor(const QColor &color);

Q_SIGNALS:
    // After every change the toolbar made to the document's annotations.
    void edited();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitHeight();
    void buildLayout();
    void chooseTool(const AnnotationTool &tool);
    void applyColor();
    void restyleCurrentTool();
    void applySelectionFont(qreal size);
    void onToolKindChanged();
    void refresh();
    void refreshUndo();
    void registerShortcuts();
    void showPalette();
    void toggleLegend();
    void undo();
    void redo();

    std::shared_ptr<AnnotationDocument> m_document;
    QList<QMetaObject::Connection> m_documentConnections;
    QPointer<AnnotationCanvasView> m_canvas;
    QMetaObject::Connection m_canvasConnection;
    QSet<QChar> m_disabledKeys;
    AnnotationSelectionInfo m_selectionInfo;
    std::optional<IntBinding> m_markerRadius;
    std::optional<ColorBinding> m_markerColor;

    QColor m_selectedColor;
    qreal m_strokeWidth = 4;
    qreal m_fontSize = 18;
    qreal m_blurRadius = 20;

    QList<AnnotationToolButton *> m_toolButtons;
    QList<SplitToolButton *> m_splitButtons;
    QList<QObject *> m_shortcuts;
    QList<ColorSwatchButton *> m_quickSwatches;
    QWidget *m_colorControls = nullptr;
    ToolbarIconButton *m_moreColors = nullptr;
    ToolbarSlider *m_widthSlider = nullptr;
    ToolbarSlider *m_fontSlider = nullptr;
    ToolbarSlider *m_selectionFontSlider = nullptr;
    ToolbarSlider *m_blurSlider = nullptr;
    ToolbarSlider *m_markerSlider = nullptr;
    ToolbarIconButton *m_undo = nullptr;
    ToolbarIconButton *m_redo = nullptr;
    ToolbarIconButton *m_legendButton = nullptr;
    PalettePopover *m_palette = nullptr;
    QWidget *m_legend = nullptr;
};
