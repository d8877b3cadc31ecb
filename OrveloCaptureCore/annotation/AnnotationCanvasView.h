#pragma once

#include "Annotation.h"
#include "AnnotationSelectionInfo.h"
#include "CanvasGeometry.h"
#include "CanvasMarker.h"
#include "SelectionController.h"

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

class AnnotationDocument;
class CanvasTextEditor;
class QPainter;

// The interactive surface on which one AnnotationDocument is shown and edited: it fits
// the image (or its applied crop) into the view, draws the annotations, the mark being
// drawn, the crop overlay, the selection and the tour-step markers, turns pointer and
// key input into new marks, crops and selection edits, and edits texts and callouts in
// place. Every change goes through the document's named undo steps.
//
// Hosts connect `edited` (after every change the canvas makes), `selectionChanged`
// (delivered after the event that changed the selection) and the marker signals.
// GUI thread only.
class AnnotationCanvasView : public QWidget
{
    Q_OBJECT
public:
    explicit AnnotationCanvasView(std::shared_ptr<AnnotationDocument> document,
                                  QWidget *parent = nullptr);
    ~AnnotationCanvasView() override;

    const std::shared_ptr<AnnotationDocument> &document() const { return m_document; }
    // Shows another document. An open in-place edit is committed into the document
    // shown until now, whatever the tools of the two documents.
    void setDocument(std::shared_ptr<AnnotationDocument> document);

    // Receives every annotation the canvas creates. By default it is added to the
    // shown document ("Add Annotation") and `edited` follows; without a receiver the
    // canvas creates nothing.
    void setOnAnnotationAdded(std::function<void(const Annotation &)> receiver);

    SelectionController &selection() { return m_selection; }
    const SelectionController &selection() const { return m_selection; }

    void setMarkers(QList<CanvasMarker> markers);
    const QList<CanvasMarker> &markers() const { return m_markers; }
    void setMarkerColor(std::optional<QColor> color);
    void setMarkerRadius(int radius);

    // The fit and mappings for the current size and document.
    CanvasGeometry geometry() const;
    // `globalIndex` of the topmost marker within reach of a view point.
    std::optional<int> markerHitTest(QPointF viewPoint) const;

    // Writes an open in-place edit into the document and closes the editor; the
    // document's commitPendingEdit runs this.
    void commitTextIfEditing();
    // Closes the editor without touching the document.
    void cancelTextEditing();
    bool isEditingText() const { return m_isEditingText; }
    QString currentText() const { return m_currentText; }
    std::optional<QUuid> editingAnnotationID() const { return m_editingAnnotationID; }
    // The in-place editor while it is on screen, else null.
    QWidget *activeTextEditor() const;

    std::optional<QRectF> pendingCropRect() const { return m_pendingCropRect; }
    // Applies the pending crop rectangle (Return); false when there is none to apply.
    bool applyPendingCrop();

    // Undo and redo of the document's history, as the Edit shortcuts run them.
    void undo();
    void redo();

    // Where a new text box of the text tool starts wrapping, for tests.
    qreal textWidth() const { return m_textWidth; }
    std::optional<QRectF> calloutBubble() const { return m_calloutBubble; }

Q_SIGNALS:
    void edited();
    void selectionChanged(const AnnotationSelectionInfo &info);
    void markerMoved(int globalIndex, double xPercent, double yPercent);
    void markerSelected(int globalIndex);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class CropDragMode { creating, moving, resize };
    struct CropDrag
    {
        CropDragMode mode;
        CropHandle handle = CropHandle::tl;
    };

    void attachDocument();
    void detachDocument();
    // Tells the host the selection summary; with `onlyIfChanged`, only when it differs
    // from the one told last (an undo may take selected annotations away).
    void reportSelection(bool onlyIfChanged = false);

    // Input (AnnotationCanvasInput.cpp).
    void press(QMouseEvent *event, int clickCount);
    bool beginEditingTopmostAt(QPointF imagePoint, qreal hitRadius);
    void pressCrop(QPointF viewPoint, QPointF imagePoint);
    void updatePendingCrop(const CropDrag &drag, QPointF imagePoint);
    void commitInProgress();
    void emitAnnotation(AnnotationShape shape, bool isRedaction = false);
    void clearDrawingDrag();
    qreal hitRadius() const;

    // In-place editing (AnnotationCanvasTextEditing.cpp).
    void startTextEditing(QPointF imagePoint, const QColor &color, qreal fontSize);
    bool beginEditing(const Annotation &annotation);
    void commitCalloutDrag(const QColor &color, qreal fontSize, bool filled);
    void presentTextEditor(const QString &initial);
    QRectF editorFrame(qreal scaledFont) const;
    void layoutTextEditor();
    void fitTextWidthToContent();
    QRectF fittedCalloutBubble(const QRectF &bubble, QPointF tip, const QString &content) const;
    void hideTextEditor();
    void textDidChange();
    qreal scaledEditorFont() const;
    QPointF calloutTipOrDefault() const;

    // Drawing (AnnotationCanvasDrawing.cpp).
    void drawShape(QPainter &p, const AnnotationShape &shape, const CanvasGeometry &g) const;
    void drawInProgress(QPainter &p, const CanvasGeometry &g) const;
    void drawTextEditingPreview(QPainter &p, const CanvasGeometry &g) const;
    void drawCropOverlay(QPainter &p, const QRectF &imageRect, const CanvasGeometry &g) const;
    void drawSelection(QPainter &p, const CanvasGeometry &g) const;
    void drawMarkerBadge(QPainter &p, int number, QPointF at, bool selected) const;

    std::shared_ptr<AnnotationDocument> m_document;
    QList<QMetaObject::Connection> m_documentConnections;
    std::function<void(const Annotation &)> m_onAnnotationAdded;
    SelectionController m_selection;
    AnnotationSelectionInfo m_reportedInfo;

    QList<CanvasMarker> m_markers;
    std::optional<QColor> m_markerColor;
    int m_markerRadius = 24;
    std::optional<int> m_draggingMarkerIndex;
    std::optional<QPointF> m_draggingMarkerPoint;

    std::optional<QPointF> m_marqueeStart; // view points
    std::optional<QPointF> m_marqueeEnd;
    bool m_selectionGesture = false;
    QList<QPointF> m_currentPoints; // image pixels from here on
    std::optional<QPointF> m_dragStart;
    std::optional<QPointF> m_dragCurrent;
    std::optional<QRectF> m_pendingCropRect;
    std::optional<CropDrag> m_cropDrag;
    std::optional<QPointF> m_cropDragStartImage;
    std::optional<QRectF> m_cropRectAtDragStart;

    bool m_isEditingText = false;
    QString m_currentText;
    std::optional<QPointF> m_textOrigin;
    std::optional<QRectF> m_calloutBubble;
    std::optional<QPointF> m_calloutTip;
    bool m_calloutFilledState = false;
    qreal m_calloutBaseHeight = 0;
    QColor m_textColor = QColor(255, 59, 48);
    qreal m_textFontSize = 18;
    qreal m_textWidth = 240;
    qreal m_textMaxWidth = 240;
    bool m_textGrowsWidth = true;
    std::optional<QUuid> m_editingAnnotationID;
    bool m_isCommittingText = false;
    CanvasTextEditor *m_textEditor = nullptr; // created on first use
};
