#pragma once

#include <memory>

#include <QImage>
#include <QRect>
#include <QWidget>

class KeyboardGrab;
class QPainter;

// A borderless window over one whole screen, above every other window, for the
// pickers, the region selector and the colour sampler. Where a compositing manager
// runs it is translucent; otherwise (plain X servers such as Xvfb) it keeps a still
// image of the screen taken just before it showed and draws over that, so the
// desktop stays visible under the dimming. Optionally holds the keyboard while shown;
// the grab ends on every way the window goes away (hide, close, destruction).
class OverlayWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Backdrop {
        // Translucent with a compositing manager, a still image without one.
        Automatic,
        // Always a still image, for tools that read the screen's pixels.
        Frozen,
    };

    explicit OverlayWindow(const QRect &frame, Backdrop backdrop = Backdrop::Automatic,
                           QWidget *parent = nullptr);
    // With the still image of `frame` already taken by the caller (device pixels, one
    // per logical pixel); a null one makes the window take its own.
    OverlayWindow(const QRect &frame, QImage stillImage, Backdrop backdrop, QWidget *parent = nullptr);
    ~OverlayWindow() override;

    // The screen area covered, in global coordinates.
    QRect frame() const { return m_frame; }
    // The still image of the covered area; null when drawn translucent.
    const QImage &frozenScreen() const { return m_frozen; }

    // Shows the window over its frame and, when asked, takes the keyboard.
    void showOverlay(bool takeKeyboard);
    // Releases the keyboard and hides; harmless when already hidden. Returns once the X
    // server has taken the window off the screen, so a capture that follows never holds it.
    void hideOverlay();
    bool holdsKeyboard() const;

    // The still image of a screen area, as the screen shows it now.
    static QImage grabScreenArea(const QRect &area);

protected:
    // Draws the still image (when there is one) over `area`.
    void paintBackdrop(QPainter &painter, const QRect &area) const;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void releaseKeyboard();

    QRect m_frame;
    QImage m_frozen;
    std::unique_ptr<KeyboardGrab> m_grab;
};
