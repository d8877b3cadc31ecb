#pragma once

#include "capture/SourcePickerOverlay.h"

#include <functional>

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

class QPainter;
class QVariantAnimation;

// The colour of the picker's dimming, and of the backings that keep its texts legible.
inline QColor pickerBackdropColor()
{
    return QColor(20, 22, 28);
}

// A card of the source picker: hover (by the pointer or the arrow keys) brightens it
// and lifts it by 4 points; a click calls `action`. The card's own rectangle
// (cardRect) sits inside the widget with room for the lift and the outline.
class PickerCard : public QWidget
{
    Q_OBJECT
public:
    // Room around the card for the outline, and above it for the lift.
    static constexpr int outlineRoom = 3;
    static constexpr int liftRoom = 4;

    std::function<void()> action;

    bool isHovered() const { return m_hover; }
    void setHovered(bool hovered);
    // The card itself, resting, in widget coordinates.
    QRectF cardRect() const;
    // How far the card is lifted now (0 to 4 points).
    qreal lift() const { return 4 * m_progress; }
    // Corner radius of the card's outline, for its shadow.
    virtual qreal cornerRadius() const = 0;
    // The part of the card that casts the shadow, in widget coordinates.
    virtual QRectF shadowRect() const = 0;
    QString hoverText() const { return m_hoverText; }

protected:
    PickerCard(QSizeF cardSize, QString hoverText, qreal restingOpacity, QWidget *parent);
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Paints `label` on an orange capsule centred above `bottom`.
    void paintHoverLabel(QPainter &painter, qreal centerX, qreal bottom) const;
    // The card's opacity at the current hover progress.
    qreal opacity() const;
    // An opaque fill of the backdrop's colour under a card drawn at less than full opacity.
    static void paintOpaqueBacking(QPainter &painter, const QRectF &shape, qreal radius);

private:
    QSizeF m_cardSize;
    QString m_hoverText;
    qreal m_restingOpacity;
    bool m_hover = false;
    bool m_pressed = false;
    qreal m_progress = 0;
    QPointer<QVariantAnimation> m_animation;
};

// A drawn monitor for one display: its name, size and, for the primary one, a badge.
class MonitorCard : public PickerCard
{
    Q_OBJECT
public:
    MonitorCard(const QString &name, const QString &res, bool isPrimary, double ratio,
                const QString &verb, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QString res() const { return m_res; }
    bool isPrimary() const { return m_isPrimary; }
    // The screen part: 240 points wide, the display's aspect ratio high (at least half).
    QSizeF screenSize() const;
    qreal cornerRadius() const override { return 12; }
    QRectF shadowRect() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_res;
    bool m_isPrimary;
    double m_ratio;
};

// A miniature window for one window or one application.
class PickerWindowCard : public PickerCard
{
    Q_OBJECT
public:
    PickerWindowCard(const QIcon &icon, const QString &barTitle, const QString &primary,
                     const QString &meta, const QString &verb, const QString &noun,
                     QWidget *parent = nullptr);

    bool hasIcon() const { return !m_icon.isNull(); }
    QString barTitle() const { return m_barTitle; }
    QString primary() const { return m_primary; }
    QString meta() const { return m_meta; }
    qreal cornerRadius() const override { return 9; }
    QRectF shadowRect() const override;

    static constexpr qreal width = 248;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QSizeF measure(const QString &primary, const QString &meta);

    QIcon m_icon;
    QString m_barTitle;
    QString m_primary;
    QString m_meta;
};

// The running application's icon from the desktop's icon theme; null when it has none.
QIcon applicationIcon(const ScreenApplication &application);

// Lines at 45° behind a window card's body: black at 4 %, 10 points wide, 20 apart.
void paintDiagonalStripes(QPainter &painter, const QRectF &area);
