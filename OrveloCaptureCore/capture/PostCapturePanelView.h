#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPoint>
#include <QWidget>

class CaptureHUDController;
class QMenu;

// One icon button of the post-capture panel's row: a glyph of the icon font in white
// at 85 % on a rounded 40 × 30 tile of white at 8 %. Its label is its tooltip only.
class CaptureHUDButton : public QAbstractButton
{
    Q_OBJECT
public:
    CaptureHUDButton(char16_t glyph, const QString &label, QWidget *parent = nullptr);

    char16_t glyph() const { return m_glyph; }
    QSize sizeHint() const override { return {40, 30}; }

    // Called with the button on mouse-down instead of the usual click, so a menu can
    // open at once (the share button).
    std::function<void(CaptureHUDButton *)> onPress;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    char16_t m_glyph;
};

// The content of the post-capture panel, 320 × 220: the thumbnail, which opens the
// annotation editor when clicked, over a row of Annotate, Copy, Save, Share, Pin and
// Dismiss. Dragging its background moves the panel; the pointer entering and leaving
// it is reported to the controller.
class CaptureHUDView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize panelSize{320, 220};

    explicit CaptureHUDView(CaptureHUDController &controller, QWidget *parent = nullptr);

    QAbstractButton *thumbnailButton() const { return m_thumbnail; }
    // The row's buttons by tooltip ("Annotate", "Copy", "Save", "Share", "Pin",
    // "Dismiss"); null for any other text.
    CaptureHUDButton *button(const QString &label) const;
    // The share menu while it is open.
    QMenu *shareMenu() const { return m_shareMenu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void openShareMenu(CaptureHUDButton *anchor);
    void showShareMenu(CaptureHUDButton *anchor, const QString &path);

    CaptureHUDController &m_controller;
    QAbstractButton *m_thumbnail = nullptr;
    QList<CaptureHUDButton *> m_buttons;
    QMenu *m_shareMenu = nullptr;
    std::optional<QPoint> m_dragOffset;
};
