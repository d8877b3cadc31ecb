#include "ui/ColorHex.h"

#include <cmath>

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The standard unsigned parse: an optional sign, then at least one digit. A negative
// value does not fit an unsigned integer, so "-" only parses when the digits are zero.
std::optional<quint64> parseUnsignedHex(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QColor> colorFromHex(QStringView text)
{
    while (!text.isEmpty() && isSpaceOrTab(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isSpaceOrTab(text.back()))
        text.chop(1);
    if (text.startsWith(u'#'))
        text = text.mid(1);
    if (text.size() != 6)
        return std::nullopt;
    const auto value = parseUnsignedHex(text);
    if (!value)
        return std::nullopt;
    return QColor(int((*value >> 16) & 0xff), int((*value >> 8) & 0xff), int(*value & 0xff));
}

std::optional<QString> hexString(const QColor &color)
{
    if (!color.isValid())
        return std::nullopt;
    // toRgb() converts HSV, HSL and CMYK exactly into sRGB; extended-range components
    // beyond 0...1 have no sRGB form.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    float components[3];
    rgb.getRgbF(&components[0], &components[1], &components[2]);
    QString result = QStringLiteral("#");
    for (float component : components) {
        if (!(component >= 0.0f && component <= 1.0f))
            return std::nullopt;
        // std::round rounds half away from zero.
        const int value = int(std::round(double(component) * 255.0));
        result += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return result;
}
