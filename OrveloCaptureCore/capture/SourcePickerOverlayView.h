#pragma once

#include "capture/OverlayWindow.h"
#include "capture/SourcePickerOverlay.h"

#include <QList>

class PickerCard;
class QScrollArea;

// The picker over one screen: a dimmed backdrop, the prompt, one row of cards that
// scrolls sideways when wider than `stripWidth`, and the cancel line. A click on a
// card calls that card's callback; a click on the backdrop or the cancel line, or Esc,
// calls onCancel. The arrow keys (and Tab) move a highlight along the cards and Return
// or Space picks the highlighted one.
class SourcePickerOverlayView : public OverlayWindow
{
    Q_OBJECT
public:
    SourcePickerOverlayView(SourcePickerOverlay overlay, const QRect &screenFrame, qreal stripWidth,
                            QWidget *parent = nullptr);

    const SourcePickerOverlay &overlay() const { return m_overlay; }
    const QList<PickerCard *> &cards() const { return m_cards; }
    QWidget *strip() const { return m_strip; }
    QScrollArea *stripArea() const { return m_area; }
    QWidget *cancelLine() const { return m_cancel; }
    // The card spacing for the overlay's kind: 30 points between monitors, 22 otherwise.
    static qreal cardSpacing(SourcePickerKind kind);
    // The highlighted card's index, if any.
    std::optional<qsizetype> highlighted() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildCards();
    void moveHighlight(int step);
    void cancel();

    SourcePickerOverlay m_overlay;
    qreal m_stripWidth;
    QList<PickerCard *> m_cards;
    QWidget *m_strip = nullptr;
    QScrollArea *m_area = nullptr;
    QWidget *m_cancel = nullptr;
};
