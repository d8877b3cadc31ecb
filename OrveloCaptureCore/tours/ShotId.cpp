#include "tours/ShotId.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype maxGraphemes = 64;
// 255 bytes of a file name less ".plist", the longest extension a shot's files get.
constexpr qsizetype maxUtf8Bytes = 249;

bool isAllowed(char32_t codePoint)
{
    if (codePoint == U'-' || codePoint == U'_')
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isValidShotId(QStringView id)
{
    // UTF-8 never takes fewer bytes than UTF-16 code units, so this also bounds the
    // work below for hostile input.
    if (id.isEmpty() || id.size() > maxUtf8Bytes)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        char32_t codePoint = id[i].unicode();
        if (QChar::isHighSurrogate(codePoint) && i + 1 < id.size() && id[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(id[i], id[i + 1]);
            ++i;
        }
        // A lone surrogate keeps its own value, which is in no allowed category.
        if (!isAllowed(codePoint))
            return false;
    }
    if (id.toUtf8().size() > maxUtf8Bytes)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id.toString());
    qsizetype graphemes = 0;
    while (finder.toNextBoundary() != -1) {
        if (++graphemes > maxGraphemes)
            return false;
    }
    return true;
}
