#pragma once

#include <optional>

#include <QImage>
#include <QPainter>
#include <QRectF>

// Stamps the webcam as a disc into recorded screen frames, where the bubble sits over the
// recorded content, so the recording shows the camera. One per recording; used from one
// thread, a frame at a time.
//
// `normRect` places the bubble as fractions of the frame: x from the left edge, y from the
// top edge down to the rectangle's top, width and height of the frame's. The disc's side is
// the rectangle's shorter side (at least 2 px), centred in it; the camera image fills the
// disc's square uniformly, centre-cropped and not mirrored, and the disc's rim fades over
// its last pixel.
//
// Frames are 32-bit (Format_RGB32 or Format_ARGB32_Premultiplied). After the first frame
// of a size, stamping allocates no image memory: the scaled camera square, its painter
// and the circle mask are kept while the disc's side stays the same. (Qt's smooth scaling
// spreads a large camera image over its thread pool, which costs a few small allocations
// per frame.)
class CameraCompositor
{
public:
    CameraCompositor() = default;
    CameraCompositor(const CameraCompositor &) = delete;
    CameraCompositor &operator=(const CameraCompositor &) = delete;

    // Draws the disc into `frame` in place. False, with `frame` untouched, when the frame
    // or the camera image is empty or the disc would lie wholly outside the frame.
    bool stamp(QImage &frame, const QImage &camera, const QRectF &normRect);

    // The screen frame with the disc, in the compositor's own output image, which stays
    // valid until the next call and is reused by it; the screen frame is left as it is.
    // Null when `stamp` would draw nothing: the caller then keeps the unchanged frame.
    const QImage *composite(const QImage &screen, const QImage &camera, const QRectF &normRect);

    // The disc's alpha for a side in pixels: opaque inside radius side/2 − 1, fading to
    // clear at side/2. One mask is kept; another side builds a new one.
    const QImage &circleMask(int side);
    // How many masks have been built so far.
    int maskBuilds() const { return m_maskBuilds; }

private:
    // The disc's square in frame pixels, or nothing when no disc can be drawn.
    static std::optional<QRect> placement(const QImage &frame, const QImage &camera,
                                          const QRectF &normRect);
    // Scales the camera into the scratch square of the given side.
    bool fillSquare(const QImage &camera, int side);
    // Blends the scratch square, cut by the mask, into `frame` at `square`.
    void blendSquare(QImage &frame, const QRect &square);

    QImage m_mask; // Format_Alpha8, side × side
    int m_maskSide = -1;
    int m_maskBuilds = 0;

    QImage m_square; // the camera scaled and cropped to the disc's square
    // Kept open on m_square between frames; destroyed before it.
    std::optional<QPainter> m_squarePainter;

    QImage m_output;
};
