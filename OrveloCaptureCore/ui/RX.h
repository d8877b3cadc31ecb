#pragma once

#include "ui/AnnotationToolKind.h"

#include <optional>

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

// The glyphs of the icon font "remixicon" that the application draws. A glyph's raw
// value is the one-character text of its private-use code point in that font.
class RX
{
public:
    enum Glyph : char16_t {
        crop = 0xEC02,
        camera = 0xEB31,
        vidicon = 0xF288,
        route = 0xF09B,
        fileList3 = 0xECEF,
        question = 0xF045,
        settings3 = 0xF0E6,
        user = 0xF264,
        fullscreen = 0xED9C,
        window = 0xF2C6,
        computer = 0xEBCA,
        recordCircle = 0xF05A,
        imageAdd = 0xEE47,
        folderAdd = 0xED6A,
        refresh = 0xF064,
        upload2 = 0xF24A,
        scissors = 0xF0C3,
        timer = 0xF215,
        play = 0xF00A,
        mic = 0xEF50,
        search = 0xF0D1,
        global = 0xEDCF,
        pencil = 0xEFE0,
        markPen = 0xEF1C,
        arrowRight = 0xEA6C,
        subtract = 0xF1AF,
        text = 0xF201,
        chat1 = 0xEB4D,
        listOrdered = 0xEEBB,
        checkboxBlank = 0xEB7F,
        circle = 0xF3C1,
        grid = 0xEDDE,
        contrastDrop = 0xEBD8,
        focus3 = 0xED4C,
        eyeOff = 0xECB7,
        palette = 0xEFC5,
        eraser = 0xEC9F,
        image = 0xEE4B,
        keyboard = 0xEE75,
        flashlight = 0xED3D,
        cloud = 0xEB9D,
        tools = 0xF21B,
        information = 0xEE59,
        cursor = 0xEC0A,
        // In each filled/outlined neighbour pair the filled glyph has the lower point.
        checkboxFill = 0xEB7E,
        circleFill = 0xF3C0,
        closeFill = 0xEB99,
        closeCircleFill = 0xEB96,
        arrowGoBack = 0xEA58,
        arrowGoForward = 0xEA5A,
        errorWarning = 0xECA1,
        errorWarningFill = 0xECA0,
        checkboxCircleFill = 0xEB80,
        checkboxCircleLine = 0xEB81,
        stopFill = 0xF1A0,
        pauseFill = 0xEFD8,
        attachment = 0xEA84,
        fileCopy = 0xECD5,
        download2 = 0xEC54,
        save = 0xF0B3,
        shareForward = 0xF0FD,
        pushpin = 0xF039,
        arrowRightUp = 0xEA70,
        externalLink = 0xECAF,
        volumeUp = 0xF2A2,
        volumeMute = 0xF29E,
        micOff = 0xEF52,
        arrowDownS = 0xEA4E,
        arrowRightS = 0xEA6E,
        arrowLeftS = 0xEA64,
        film = 0xED21,
        clipboard = 0xEB91,
        listCheck = 0xEEBA,
        inbox = 0xEE4F,
        link = 0xEEB2,
        fontSize = 0xED8D,
        sun = 0xF1BF,
        sunFill = 0xF1BC,
        shieldKeyhole = 0xF107,
        draggable = 0xF38F,
        dragMove = 0xEC60,
        deleteBin = 0xEC2A,
        file = 0xECEB,
        image2 = 0xEE45,
        sip = 0xF13E,
        eye = 0xECB5,
    };

    constexpr RX(Glyph glyph) : m_glyph(glyph) {}

    constexpr Glyph glyph() const { return m_glyph; }
    constexpr char16_t codePoint() const { return m_glyph; }
    QString rawValue() const { return QString(QChar(m_glyph)); }

    // The glyph whose raw value is `text`, or nothing.
    static std::optional<RX> fromRawValue(QStringView text);
    // Every glyph, in declaration order, with its case name.
    static const QList<RX> &allCases();
    QString caseName() const;

    // The glyph the annotation toolbar shows for a tool.
    static RX forTool(AnnotationToolKind tool);

    constexpr bool operator==(const RX &) const = default;

private:
    Glyph m_glyph;
};

inline size_t qHash(RX glyph, size_t seed = 0) noexcept
{
    return qHash(glyph.codePoint(), seed);
}
