#pragma once

#include "ui/RX.h"

#include <QList>
#include <QString>

// The few symbol images the kit draws that are not application glyphs (RX): the check
// mark of a checkbox, the rich-text toolbar's symbols and the recording bars' controls. They come
// from the same bundled icon font, so they look alike on every desktop whatever its icon theme.
enum class SystemSymbol : char16_t {
    checkmark = 0xEB7B,   // check-line
    listBullet = 0xEEBE,  // list-unordered
    listNumber = 0xEEBB,  // list-ordered
    textQuote = 0xEC51,   // double-quotes-l
    link = 0xEEB2,        // link
    xmarkCircle = 0xEB97, // close-circle-line
    playFill = 0xF00A,    // play-fill
    pauseFill = 0xEFD8,   // pause-fill
    stopFill = 0xF1A0,    // stop-fill
    xmark = 0xEB99,       // close-line (the font draws it once for line and fill)
    squareAndArrowDownOnSquare = 0xEC54, // download-2-line
    magnifyingglass = 0xF0D1,            // search-line
    xmarkCircleFill = 0xEB96,            // close-circle-fill
    exclamationmarkTriangle = 0xECA1,    // error-warning-line
    tray = 0xEE4F,                       // inbox-line
    checkmarkCircleFill = 0xEB80,        // checkbox-circle-fill
    circle = 0xF3C1,                     // checkbox-blank-circle-line
    folder = 0xED6A,                     // folder-line
    tag = 0xF023,                        // price-tag-3-line
    chevronDown = 0xEA4E,                // arrow-down-s-line
    listBulletClipboard = 0xF1C7,        // survey-line
    recordCircle = 0xF05A,               // record-circle-line
    plus = 0xEA13,                       // add-fill (one drawing for line and fill)
    squareAndArrowDown = 0xEC5A,         // download-line
    line3HorizontalDecreaseCircle = 0xED27,     // filter-line (a funnel: filter-3 draws line and fill alike)
    line3HorizontalDecreaseCircleFill = 0xED26, // filter-fill
    arrowUpCircleFill = 0xEA71,          // arrow-up-circle-fill
    eyeSlashCircleFill = 0xECB6,         // eye-off-fill
    exclamationmarkCircleFill = 0xECA0,  // error-warning-fill
    chevronLeft = 0xEA64,                // arrow-left-s-line
    squareAndArrowUp = 0xF24A,           // upload-2-line
    sidebarRight = 0xF128,               // side-bar-line
    desktopcomputer = 0xEBCA,            // computer-line
    globe = 0xEDCF,                      // global-line
    photoOnRectangleAngled = 0xEDA5,     // gallery-line
    eyeSlash = 0xECB7,                   // eye-off-line
    arrowUpLeftAndArrowDownRight = 0xF4CF, // expand-diagonal-2-line
    videoFill = 0xF51C,                  // video-on-fill
    videoSlashFill = 0xF51A,             // video-off-fill
    micFill = 0xEF4F,                    // mic-fill
    micSlashFill = 0xEF51,               // mic-off-fill
    speakerWave2Fill = 0xF2A1,           // volume-up-fill
    speakerSlashFill = 0xF29D,           // volume-mute-fill
    chevronRight = 0xEA6E,               // arrow-right-s-line
    hammerFill = 0xEDEE,                 // hammer-fill
    clockArrowCirclepath = 0xEE17,       // history-line
    rectangle3Group = 0xEE90,            // layout-grid-line
    gear = 0xF0E6,                       // settings-3-line
    power = 0xF126,                      // shut-down-line
};

// The symbol as a glyph of the icon font, for kit widgets that take an RX.
inline RX systemSymbolGlyph(SystemSymbol symbol)
{
    return RX(RX::Glyph(char16_t(symbol)));
}

inline QString systemSymbolText(SystemSymbol symbol)
{
    return QString(QChar(char16_t(symbol)));
}

inline const QList<SystemSymbol> &allSystemSymbols()
{
    static const QList<SystemSymbol> symbols = {
        SystemSymbol::checkmark, SystemSymbol::listBullet, SystemSymbol::listNumber,
        SystemSymbol::textQuote, SystemSymbol::link,       SystemSymbol::xmarkCircle,
        SystemSymbol::playFill,  SystemSymbol::pauseFill,  SystemSymbol::stopFill,
        SystemSymbol::xmark,
        SystemSymbol::squareAndArrowDownOnSquare, SystemSymbol::magnifyingglass,
        SystemSymbol::xmarkCircleFill, SystemSymbol::exclamationmarkTriangle,
        SystemSymbol::tray, SystemSymbol::checkmarkCircleFill, SystemSymbol::circle,
        SystemSymbol::folder, SystemSymbol::tag,
        SystemSymbol::chevronDown,
        SystemSymbol::listBulletClipboard, SystemSymbol::recordCircle,
        SystemSymbol::plus, SystemSymbol::squareAndArrowDown,
        SystemSymbol::line3HorizontalDecreaseCircle,
        SystemSymbol::line3HorizontalDecreaseCircleFill, SystemSymbol::arrowUpCircleFill,
        SystemSymbol::eyeSlashCircleFill, SystemSymbol::exclamationmarkCircleFill,
        SystemSymbol::chevronLeft,
        SystemSymbol::squareAndArrowUp,
        SystemSymbol::sidebarRight, SystemSymbol::desktopcomputer, SystemSymbol::globe,
        SystemSymbol::photoOnRectangleAngled, SystemSymbol::eyeSlash,
        SystemSymbol::arrowUpLeftAndArrowDownRight,
        SystemSymbol::videoFill, SystemSymbol::videoSlashFill, SystemSymbol::micFill,
        SystemSymbol::micSlashFill, SystemSymbol::speakerWave2Fill, SystemSymbol::speakerSlashFill,
        SystemSymbol::chevronRight, SystemSymbol::hammerFill,
        SystemSymbol::clockArrowCirclepath, SystemSymbol::rectangle3Group, SystemSymbol::gear,
        SystemSymbol::power,
    };
    return symbols;
}
