#pragma once

#include "history/CaptureResult.h"

#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QSlider;

// A capture pinned above other windows as a reference picture: a titled, resizable
// floating panel showing the image, fitted with its aspect ratio kept, over a bar with
// a slider that fades the image (20 % to 100 %) and an Unpin button. Several can be
// open at once; each is made for one pin request and never reopened.
//
// Closing it, by Unpin or the title bar, releases the panel and its image.
// GUI thread only.
class FloatingPanelWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 44;
    static constexpr qreal minimumOpacity = 0.2;

    // Built hidden; whoever pins it shows it without activating it.
    explicit FloatingPanelWindow(const CaptureResult &result, QWidget *parent = nullptr);
    ~FloatingPanelWindow() override;

    QUuid captureId() const { return m_captureId; }

    // The content size for an image of `imageSize` pixels: the image fitted to a 400 ×
    // 300 box (small ones enlarged) plus the bar.
    static QSize contentSize(const QSize &imageSize);

    qreal imageOpacity() const { return m_opacity; }
    // Clamped to 0.2...1.0; the slider follows.
    void setImageOpacity(qreal opacity);

    // Where the image is drawn, in the panel's coordinates.
    QRectF imageRect() const;
    QSlider *opacitySlider() const { return m_slider; }
    QAbstractButton *unpinButton() const { return m_unpin; }
    QWidget *bar() const { return m_bar; }

private:
    class ImageView;

    QUuid m_captureId;
    qreal m_opacity = 1.0;
    ImageView *m_image = nullptr;
    QWidget *m_bar = nullptr;
    QSlider *m_slider = nullptr;
    QAbstractButton *m_unpin = nullptr;
};
