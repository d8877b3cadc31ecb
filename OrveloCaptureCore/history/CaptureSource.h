#pragma once

#include "platform/ScreenCapture.h"

#include <QRectF>
#include <QString>

#include <variant>

// What a capture shows. description() is the capture's readable name, used for the
// history file name, window titles and labels.
class CaptureSource
{
public:
    struct FullDisplay
    {
        ScreenDisplay display;
    };
    struct Window
    {
        ScreenWindow window;
    };
    // Rectangles are local to the display: measured from its top-left corner.
    struct Region
    {
        QRectF rect;
        ScreenDisplay display;
    };
    struct PreviousRegion
    {
        QRectF rect;
        ScreenDisplay display;
    };
    struct Custom
    {
        QString description;
    };
    using Value = std::variant<FullDisplay, Window, Region, PreviousRegion, Custom>;

    static CaptureSource fullDisplay(ScreenDisplay display) { return {FullDisplay{std::move(display)}}; }
    static CaptureSource window(ScreenWindow window) { return {Window{std::move(window)}}; }
    static CaptureSource region(QRectF rect, ScreenDisplay display) { return {Region{rect, std::move(display)}}; }
    static CaptureSource previousRegion(QRectF rect, ScreenDisplay display)
    {
        return {PreviousRegion{rect, std::move(display)}};
    }
    static CaptureSource custom(QString description) { return {Custom{std::move(description)}}; }

    // "Full Display", "Window: <title>" ("Window: Untitled" without a title),
    // "Region <W>×<H>", "Previous Region <W>×<H>" (whole numbers, fractions dropped),
    // or the custom text.
    QString description() const;

    const Value &value() const { return m_value; }

    Value m_value;
};
