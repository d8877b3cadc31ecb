#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QStringView>

// The six-digit hex form in which documents store colours ("#1A2B3C").
//
// Parsing trims spaces and tabs (not line breaks) from both ends, drops one leading "#",
// and then needs exactly six characters that an unsigned hexadecimal parse accepts:
// hex digits of either case, optionally after one sign ("+12345" is 0x012345).
// Anything else gives nothing; callers choose their own fallback.
std::optional<QColor> colorFromHex(QStringView text);

// "#" and six upper-case hex digits of the colour's sRGB components, each rounded half
// away from zero; alpha is ignored. Nothing for an invalid colour or one outside sRGB.
std::optional<QString> hexString(const QColor &color);
