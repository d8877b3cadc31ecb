#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

class ColorSamplerWindow;
class QWidget;

// Lets the user pick any colour on the screen: every screen is covered by a still
// image of itself with a magnifier that follows the pointer; a click picks the pixel
// under it, Esc or a right click cancels. Each sampler picks once and then hides.
class ColorSampler : public QObject
{
    Q_OBJECT
public:
    explicit ColorSampler(QObject *parent = nullptr);
    ~ColorSampler() override;

    // The screens to cover; by default every screen.
    void setScreenFrames(QList<QRect> frames) { m_screenFrames = std::move(frames); }

    // Shows the sampler and returns at once; `done` receives the colour, or nothing
    // when the user cancels (or there is no screen).
    void start(std::function<void(std::optional<QColor>)> done);
    bool isShowing() const { return !m_windows.isEmpty(); }
    // The windows covering the screens while showing, in the order of the screens.
    QList<QWidget *> windows() const;

    // "#RRGGBB" of the colour's sRGB components, each scaled to 255 and truncated
    // (0.5 gives 7F); nothing for a colour without an sRGB form.
    static std::optional<QString> toHex(const QColor &color);
    // The text the clipboard receives: toHex, else the colour's own description.
    static QString colorText(const QColor &color);

private:
    void finish(std::optional<QColor> color);

    QList<QRect> m_screenFrames;
    QList<ColorSamplerWindow *> m_windows;
    std::function<void(std::optional<QColor>)> m_done;
};
