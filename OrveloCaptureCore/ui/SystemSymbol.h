#pragma once

#include <QList>
#include <QString>

// The few symbol images the kit draws that are not application glyphs (RX): the check
// mark of a checkbox and the rich-text toolbar's symbols. They come from the same
// bundled icon font, so they look alike on every desktop whatever its icon theme.
enum class SystemSymbol : char16_t {
    checkmark = 0xEB7B,   // check-line
    listBullet = 0xEEBE,  // list-unordered
    listNumber = 0xEEBB,  // list-ordered
    textQuote = 0xEC51,   // double-quotes-l
    link = 0xEEB2,        // link
    xmarkCircle = 0xEB97, // close-circle-line
};

inline QString systemSymbolText(SystemSymbol symbol)
{
    return QString(QChar(char16_t(symbol)));
}

inline const QList<SystemSymbol> &allSystemSymbols()
{
    static const QList<SystemSymbol> symbols = {
        SystemSymbol::checkmark, SystemSymbol::listBullet, SystemSymbol::listNumber,
        SystemSymbol::textQuote, SystemSymbol::link,       SystemSymbol::xmarkCircle,
    };
    return symbols;
}
