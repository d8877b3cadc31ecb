#include "AnnotationCanvasView.h"
#include "AnnotationDocument.h"
#include "AnnotationText.h"
#include "CalloutText.h"
#include "CanvasTextEditor.h"

#include <algorithm>
#include <cmath>

#include <QTextCursor>

namespace {

const QString calloutPlaceholder = QStringLiteral("Callout");

} // namespace

qreal AnnotationCanvasView::scaledEditorFont() const
{
    return std::max(m_textFontSize * geometry().drawScale(), 8.0);
}

QPointF AnnotationCanvasView::calloutTipOrDefault() const
{
    if (m_calloutTip)
        return *m_calloutTip;
    const QRectF b = m_calloutBubble.value_or(QRectF());
    return QPointF(b.center().x(), b.bottom() + 50);
}

QWidget *AnnotationCanvasView::activeTextEditor() const
{
    return m_textEditor && !m_textEditor->isHidden() ? m_textEditor : nullptr;
}

void AnnotationCanvasView::startTextEditing(QPointF p, const QColor &color, qreal fontSize)
{
    m_isEditingText = true;
    m_currentText.clear();
    m_textOrigin = p;
    m_calloutBubble.reset();
    m_calloutTip.reset();
    m_editingAnnotationID.reset();
    m_textColor = color;
    m_textFontSize = fontSize;
    m_textMaxWidth = std::max(geometry().srcRect().right() - p.x() - 6, 24.0);
    m_textWidth = std::min(std::max(6 * fontSize, 24.0), m_textMaxWidth);
    m_textGrowsWidth = true;
    presentTextEditor(QString());
    update();
}

bool AnnotationCanvasView::beginEditing(const Annotation &annotation)
{
    if (const auto *c = annotation.shape.as<AnnotationShape::Callout>()) {
        m_isEditingText = true;
        m_currentText = c->content == calloutPlaceholder ? QString() : c->content;
        m_calloutBubble = c->bubble.normalized();
        m_calloutTip = c->tip;
        m_calloutBaseHeight = c->bubble.normalized().height();
        m_calloutFilledState = c->filled;
        m_textOrigin.reset();
        m_textColor = c->color;
        m_textFontSize = c->fontSize;
    } else if (const auto *t = annotation.shape.as<AnnotationShape::Text>()) {
        m_isEditingText = true;
        m_currentText = t->content;
        m_textOrigin = t->origin;
        m_calloutBubble.reset();
        m_calloutTip.reset();
        m_textColor = t->color;
        m_textFontSize = t->fontSize;
        m_textWidth = std::max(t->width, AnnotationText::minimumBoxWidth);
        m_textMaxWidth = std::max(m_textWidth, geometry().srcRect().right() - t->origin.x() - 6);
        m_textGrowsWidth = false;
    } else {
        return false;
    }
    m_editingAnnotationID = annotation.id;
    m_selection.clearSelection();
    presentTextEditor(m_currentText);
    update();
    return true;
}

void AnnotationCanvasView::commitCalloutDrag(const QColor &color, qreal fontSize, bool filled)
{
    const CanvasGeometry g = geometry();
    if (m_dragStart && m_dragCurrent && g.calloutDragQualifies(*m_dragStart, *m_dragCurrent)) {
        const auto [bubble, tip] = g.calloutGeometry(*m_dragStart, *m_dragCurrent, fontSize);
        m_isEditingText = true;
        m_currentText.clear();
        m_calloutBubble = bubble;
        m_calloutTip = tip;
        m_calloutBaseHeight = bubble.height();
        m_calloutFilledState = filled;
        m_textOrigin.reset();
        m_editingAnnotationID.reset();
        m_textColor = color;
        m_textFontSize = fontSize;
        presentTextEditor(QString());
    }
    clearDrawingDrag();
    update();
}

void AnnotationCanvasView::presentTextEditor(const QString &initial)
{
    if (!m_textEditor) {
        m_textEditor = new CanvasTextEditor(this);
        m_textEditor->hide();
        connect(m_textEditor, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
        connect(m_textEditor, &CanvasTextEditor::cancelRequested, this,
                [this] { cancelTextEditing(); });
        connect(m_textEditor, &CanvasTextEditor::editingEnded, this,
                [this] { commitTextIfEditing(); });
    }
    {
        const QSignalBlocker quiet(m_textEditor);
        m_textEditor->setPlainText(initial);
    }
    m_textEditor->setUnderlineColor(m_textColor);
    layoutTextEditor();
    m_textEditor->show();
    m_textEditor->raise();
    m_textEditor->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = m_textEditor->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_textEditor->setTextCursor(cursor);
}

void AnnotationCanvasView::layoutTextEditor()
{
    if (!m_textEditor)
        return;
    const qreal scaledFont = scaledEditorFont();
    // The layout works in pixels at 72 dpi; the editor's font is sized for the screen
    // so that both put the same text in the same box.
    QFont font = AnnotationTextLayout::systemFont(scaledFont, QFont::Normal);
    const int dpi = std::max(logicalDpiY(), 1);
    font.setPointSizeF(scaledFont * 72.0 / dpi);
    m_textEditor->setFont(font);
    m_textEditor->setGeometry(editorFrame(scaledFont).toAlignedRect());
}

QRectF AnnotationCanvasView::editorFrame(qreal scaledFont) const
{
    const CanvasGeometry g = geometry();
    const qreal k = g.drawScale();
    const QString text = m_textEditor ? m_textEditor->toPlainText() : m_currentText;
    if (m_calloutBubble) {
        const QRectF inner = g.toViewRect(*m_calloutBubble).adjusted(6, 6, -6, -6);
        const qreal h = AnnotationText::measure(text, scaledFont, inner.width() - 8).height();
        return QRectF(inner.left(), inner.top(), inner.width(), std::max(inner.height(), h + 6));
    }
    const QPointF o = g.toViewPoint(m_textOrigin.value_or(QPointF(0, 0)));
    const qreal w = std::max(m_textWidth, AnnotationText::minimumBoxWidth) * k;
    const qreal h = AnnotationText::measure(text, scaledFont, w).height();
    return QRectF(o.x(), o.y(), w + 8, h + 12);
}

void AnnotationCanvasView::textDidChange()
{
    if (!m_isEditingText || !m_textEditor)
        return;
    m_currentText = m_textEditor->toPlainText();
    if (m_calloutBubble)
        m_calloutBubble =
            fittedCalloutBubble(*m_calloutBubble, calloutTipOrDefault(), m_currentText);
    else
        fitTextWidthToContent();
    if (activeTextEditor())
        layoutTextEditor();
    update();
}

void AnnotationCanvasView::fitTextWidthToContent()
{
    if (m_calloutBubble || !m_textGrowsWidth)
        return;
    const QString text = m_textEditor ? m_textEditor->toPlainText() : m_currentText;
    const qreal m = AnnotationText::measure(text, m_textFontSize, m_textMaxWidth).width();
    qreal w = std::min(std::max(6 * m_textFontSize, 24.0), m_textMaxWidth);
    w = std::max(w, m + 2);
    m_textWidth = std::min(w, m_textMaxWidth);
}

QRectF AnnotationCanvasView::fittedCalloutBubble(const QRectF &b, QPointF t, const QString &s) const
{
    const qreal fs = m_textFontSize;
    const qreal p = std::max(0.45 * fs, 6.0);
    const qreal iw = std::max(b.width() - 2 * p, 1.0);
    const qreal th = CalloutText::height(s, fs, iw);
    const qreal needed = 2 * p + std::ceil(th);
    const qreal target = std::max(m_calloutBaseHeight, needed);
    QRectF r = b.normalized();
    const qreal delta = target - r.height();
    if (delta != 0) {
        if (r.bottom() <= t.y()) {
            r.setTop(r.top() - delta); // the edge nearest the tail stays
        } else if (r.top() >= t.y()) {
            r.setHeight(r.height() + delta);
        } else {
            r.moveTop(r.top() - delta / 2);
            r.setHeight(r.height() + delta);
        }
    }
    return geometry().clampRectToImage(r);
}

void AnnotationCanvasView::hideTextEditor()
{
    if (!m_textEditor)
        return;
    const bool hadFocus = m_textEditor->hasFocus();
    {
        const QSignalBlocker quiet(m_textEditor);
        m_textEditor->clear();
    }
    m_textEditor->hide();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void AnnotationCanvasView::commitTextIfEditing()
{
    if (!m_isEditingText || m_isCommittingText)
        return;
    m_isCommittingText = true;
    if (activeTextEditor())
        m_currentText = m_textEditor->toPlainText();
    hideTextEditor();

    std::optional<AnnotationShape> shape;
    if (m_calloutBubble) {
        const QString content = m_currentText.isEmpty() ? calloutPlaceholder : m_currentText;
        const QPointF tip = calloutTipOrDefault();
        shape = AnnotationShape::Callout{fittedCalloutBubble(*m_calloutBubble, tip, content),
                                         tip,
                                         content,
                                         m_textColor,
                                         m_textFontSize,
                                         m_calloutFilledState};
    } else if (m_textOrigin && !m_currentText.isEmpty()) {
        shape = AnnotationShape::Text{m_currentText, *m_textOrigin, m_textColor, m_textFontSize,
                                      m_textWidth};
    }

    if (!m_editingAnnotationID) {
        if (shape && m_onAnnotationAdded)
            m_onAnnotationAdded(Annotation::make(std::move(*shape)));
    } else {
        if (shape)
            m_document->replace(*m_editingAnnotationID, std::move(*shape));
        else
            m_document->remove(*m_editingAnnotationID);
        Q_EMIT edited();
    }

    m_isEditingText = false;
    m_currentText.clear();
    m_textOrigin.reset();
    m_calloutBubble.reset();
    m_calloutTip.reset();
    m_editingAnnotationID.reset();
    update();
    m_isCommittingText = false;
}

void AnnotationCanvasView::cancelTextEditing()
{
    // Closed before the editor goes, so the end of its editing does not commit.
    m_isEditingText = false;
    hideTextEditor();
    m_currentText.clear();
    m_textOrigin.reset();
    m_calloutBubble.reset();
    m_calloutTip.reset();
    m_editingAnnotationID.reset();
    update();
}
