#include "tours/PersonalDataDetector.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <QLoggingCategory>
#include <QtGlobal>

namespace {

Q_LOGGING_CATEGORY(lcPersonalData, "com.orvelo.capture.PersonalDataDetector")

enum FixedPattern { Email, Iban, Card, Ssn, Sin, PhoneNA, PhoneIntl, Ipv4, FixedPatternCount };

struct PatternSource
{
    const char16_t *name;
    const char16_t *text;
};

// The patterns follow ICU syntax: look-behind, back references and the simple
// (non-UAX #29) word boundary of `\b`.
constexpr std::array<PatternSource, FixedPatternCount> fixedSources = {{
    {u"email", uR"re([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})re"},
    {u"iban", uR"re(\b[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,4})?\b)re"},
    {u"card",
     uR"re((?<![0-9A-Za-z.,])(?:[0-9]{13,19}|[0-9]{4}([ \-])[0-9]{4}\1[0-9]{4}\1[0-9]{1,7})re"
     uR"re(|[0-9]{4}([ \-])[0-9]{6}\2[0-9]{4,5})(?![0-9]|[.,][0-9]))re"},
    {u"ssn", uR"re((?<![0-9A-Za-z\-])(?!000|666|9[0-9]{2})[0-9]{3}([ \-])(?!00)[0-9]{2}\1)re"
             uR"re((?!0000)[0-9]{4}(?![0-9\-]))re"},
    {u"sin", uR"re((?<![0-9A-Za-z\-])(?<![0-9] )[0-9]{3}([ \-])[0-9]{3}\1[0-9]{3})re"
             uR"re((?![0-9\-]|[.,][0-9]|\1[0-9]))re"},
    {u"phoneNA",
     uR"re((?<![0-9A-Za-z+])(?:\+?1[ .\-]?)?(?:\([2-9][0-9]{2}\)[ .\-]?|[2-9][0-9]{2})re"
     uR"re([ .\-]?)[2-9][0-9]{2}[ .\-]?[0-9]{4}(?![0-9]))re"},
    {u"phoneIntl",
     uR"re((?<![0-9A-Za-z+])\+[1-9][0-9]{0,3}(?:[ .\-]?(?:\([0-9]{1,4}\)|[0-9]{1,4})))re"
     uR"re({2,6}(?![0-9]))re"},
    {u"ipv4", uR"re((?<![0-9.vV])(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3})re"
              uR"re((?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])(?![0-9]|\.[0-9]))re"},
}};

constexpr char16_t accountName[] = u"account";

std::unique_ptr<icu::RegexPattern> compile(const icu::UnicodeString &text)
{
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(text, 0, where, status));
    if (U_FAILURE(status) || !pattern) {
        std::string utf8;
        text.toUTF8String(utf8);
        qFatal("PersonalDataDetector: pattern %s does not compile: %s at %d", utf8.c_str(),
               u_errorName(status), where.offset);
    }
    return pattern;
}

using FixedPatterns = std::array<std::unique_ptr<icu::RegexPattern>, FixedPatternCount>;

// Compiled on first use and never freed: a RegexPattern is safe to share between
// threads for making matchers, and keeping it avoids teardown-order questions at exit.
const FixedPatterns &fixedPatterns()
{
    static std::once_flag once;
    static FixedPatterns *patterns = nullptr;
    std::call_once(once, [] {
        patterns = new FixedPatterns;
        for (int i = 0; i < FixedPatternCount; ++i)
            (*patterns)[i] = compile(icu::UnicodeString(fixedSources[i].text));
    });
    return *patterns;
}

// The minimum depends on the caller's setting, so this one is built per call. The
// look-behind keeps out runs after a currency sign (€ £ ¥ $), "#", a path or name
// separator or a decimal point; the look-ahead runs that go on as a word, a path or a
// decimal fraction.
std::unique_ptr<icu::RegexPattern> accountPattern(int minAccountDigits)
{
    const int minimum = std::clamp(minAccountDigits, 6, 19);
    icu::UnicodeString text(u"(?<![0-9A-Za-z#$\u20AC\u00A3\u00A5/._\\-])[0-9]{");
    text += icu::UnicodeString::fromUTF8(std::to_string(minimum));
    text += u",}(?![0-9A-Za-z/_\\-]|[.,][0-9])";
    return compile(text);
}

// Aliases the string's UTF-16 buffer, so match offsets are QString offsets.
icu::UnicodeString aliasOf(const QString &text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

template <typename Visit>
void forEachMatch(const icu::RegexPattern &pattern, const icu::UnicodeString &input, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    while (U_SUCCESS(status) && matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_SUCCESS(status) && end > start)
            visit(qsizetype(start), qsizetype(end - start));
    }
    if (U_FAILURE(status))
        qCWarning(lcPersonalData) << "Pattern search stopped:" << u_errorName(status);
}

QString asciiDigits(QStringView s)
{
    QString digits;
    digits.reserve(s.size());
    for (const QChar c : s) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// ISO 13616: the leading four characters moved to the end, read as base-36 digits
// of one big decimal number, must leave 1 modulo 97.
bool ibanChecksumHolds(QStringView compact)
{
    int remainder = 0;
    const auto add = [&remainder](QChar c) {
        int value;
        if (c >= u'0' && c <= u'9')
            value = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'Z')
            value = c.unicode() - u'A' + 10;
        else if (c >= u'a' && c <= u'z')
            value = c.unicode() - u'a' + 10;
        else
            return false;
        remainder = (remainder * (value < 10 ? 10 : 100) + value) % 97;
        return true;
    };
    for (const QChar c : compact.mid(4)) {
        if (!add(c))
            return false;
    }
    for (const QChar c : compact.left(4)) {
        if (!add(c))
            return false;
    }
    return remainder == 1;
}

// Not QRectF::united: that one skips rectangles of zero size, and a recognised word may
// have one; its position still belongs to the finding.
QRectF unionOf(const QRectF &first, const QRectF &second)
{
    const QRectF a = first.normalized();
    const QRectF b = second.normalized();
    const qreal left = std::min(a.left(), b.left());
    const qreal top = std::min(a.top(), b.top());
    return QRectF(left, top, std::max(a.right(), b.right()) - left,
                  std::max(a.bottom(), b.bottom()) - top);
}

bool contains(const QRectF &outerBox, const QRectF &innerBox, qreal tolerance)
{
    const QRectF outer = outerBox.normalized();
    const QRectF inner = innerBox.normalized();
    return inner.left() >= outer.left() - tolerance && inner.top() >= outer.top() - tolerance &&
           inner.right() <= outer.right() + tolerance &&
           inner.bottom() <= outer.bottom() + tolerance;
}

} // namespace

QString personalDataKindName(PersonalDataKind kind)
{
    switch (kind) {
    case PersonalDataKind::Email:
        return QStringLiteral("email");
    case PersonalDataKind::Iban:
        return QStringLiteral("iban");
    case PersonalDataKind::Card:
        return QStringLiteral("card");
    case PersonalDataKind::NationalId:
        return QStringLiteral("nationalId");
    case PersonalDataKind::Phone:
        return QStringLiteral("phone");
    case PersonalDataKind::Ipv4:
        return QStringLiteral("ipv4");
    case PersonalDataKind::Account:
        break;
    }
    return QStringLiteral("account");
}

namespace PersonalDataDetector {

QList<PersonalDataMatch> detect(const QString &text, int minAccountDigits)
{
    if (text.isEmpty())
        return {};
    const FixedPatterns &patterns = fixedPatterns();
    const icu::UnicodeString input = aliasOf(text);
    const QStringView view(text);
    QList<PersonalDataMatch> found;

    const auto collect = [&](const icu::RegexPattern &pattern, PersonalDataKind kind,
                             auto accepts) {
        forEachMatch(pattern, input, [&](qsizetype location, qsizetype length) {
            if (accepts(view.mid(location, length)))
                found.append({kind, location, length});
        });
    };
    const auto always = [](QStringView) { return true; };

    collect(*patterns[Email], PersonalDataKind::Email, always);
    collect(*patterns[Iban], PersonalDataKind::Iban, isValidIBAN);
    collect(*patterns[Card], PersonalDataKind::Card, isValidCard);
    collect(*patterns[Ssn], PersonalDataKind::NationalId, always);
    collect(*patterns[Sin], PersonalDataKind::NationalId, always);
    collect(*patterns[PhoneNA], PersonalDataKind::Phone, always);
    collect(*patterns[PhoneIntl], PersonalDataKind::Phone, [](QStringView s) {
        const qsizetype count = asciiDigits(s).size();
        return count >= 8 && count <= 15;
    });
    collect(*patterns[Ipv4], PersonalDataKind::Ipv4, always);
    collect(*accountPattern(minAccountDigits), PersonalDataKind::Account, always);
    return merge(std::move(found));
}

QList<PersonalDataBox> detectBoxes(const QList<QList<PersonalDataWord>> &lines,
                                   int minAccountDigits, qreal padding)
{
    QList<PersonalDataBox> boxes;
    for (const QList<PersonalDataWord> &words : lines) {
        if (words.isEmpty())
            continue;
        QString text;
        QList<qsizetype> starts;
        starts.reserve(words.size());
        for (const PersonalDataWord &word : words) {
            if (!starts.isEmpty())
                text += u' ';
            starts.append(text.size());
            text += word.text;
        }
        for (const PersonalDataMatch &match : detect(text, minAccountDigits)) {
            std::optional<QRectF> rect;
            for (qsizetype i = 0; i < words.size(); ++i) {
                const qsizetype wordEnd = starts[i] + words[i].text.size();
                if (match.location < wordEnd && starts[i] < match.end())
                    rect = rect ? unionOf(*rect, words[i].box) : words[i].box.normalized();
            }
            if (!rect)
                continue;
            if (padding > 0)
                rect->adjust(-padding, -padding, padding, padding);
            boxes.append({match.kind, *rect});
        }
    }
    return dropContained(boxes, 4);
}

QList<PersonalDataBox> dropContained(const QList<PersonalDataBox> &boxes, qreal tolerance)
{
    if (boxes.size() < 2)
        return boxes;
    QList<PersonalDataBox> survivors;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        bool contained = false;
        for (qsizetype j = 0; j < boxes.size() && !contained; ++j) {
            if (j == i || !contains(boxes[j].box, boxes[i].box, tolerance))
                continue;
            // Of boxes equal within the tolerance, the first one stays.
            const bool mutual = contains(boxes[i].box, boxes[j].box, tolerance);
            contained = !mutual || j < i;
        }
        if (!contained)
            survivors.append(boxes[i]);
    }
    return survivors;
}

QList<PersonalDataMatch> merge(QList<PersonalDataMatch> matches)
{
    std::stable_sort(matches.begin(), matches.end(),
                     [](const PersonalDataMatch &a, const PersonalDataMatch &b) {
                         if (a.location != b.location)
                             return a.location < b.location;
                         return a.length > b.length;
                     });
    QList<PersonalDataMatch> merged;
    for (const PersonalDataMatch &match : matches) {
        if (merged.isEmpty() || match.location >= merged.last().end()) {
            merged.append(match);
            continue;
        }
        PersonalDataMatch &last = merged.last();
        last.length = std::max(last.end(), match.end()) - last.location;
        // The enumeration's order is the precedence: a lower value wins.
        if (match.kind < last.kind)
            last.kind = match.kind;
    }
    return merged;
}

bool luhn(QStringView digits)
{
    if (digits.isEmpty())
        return false;
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const QChar c = digits[i];
        if (c < u'0' || c > u'9')
            return false;
        int value = c.unicode() - u'0';
        if (doubled) {
            value *= 2;
            if (value >= 10)
                value -= 9;
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

std::optional<QList<std::pair<qsizetype, qsizetype>>>
rawMatches(QStringView patternName, const QString &text, int minAccountDigits)
{
    std::unique_ptr<icu::RegexPattern> account;
    const icu::RegexPattern *pattern = nullptr;
    if (patternName == QStringView(accountName)) {
        account = accountPattern(minAccountDigits);
        pattern = account.get();
    }
    for (int i = 0; i < FixedPatternCount && !pattern; ++i) {
        if (patternName == QStringView(fixedSources[i].name))
            pattern = fixedPatterns()[i].get();
    }
    if (!pattern)
        return std::nullopt;
    QList<std::pair<qsizetype, qsizetype>> ranges;
    const icu::UnicodeString input = aliasOf(text);
    forEachMatch(*pattern, input, [&ranges](qsizetype location, qsizetype length) {
        ranges.append({location, length});
    });
    return ranges;
}

bool isValidIBAN(QStringView candidate)
{
    QString compact = candidate.toString();
    compact.remove(u' ');
    if (compact.size() < 15 || compact.size() > 34)
        return false;
    // As printed on screen, in groups: the form is enough, check digits or not.
    if (compact.size() < candidate.size() && asciiDigits(candidate).size() >= 10)
        return true;
    return ibanChecksumHolds(compact);
}

bool isValidCard(QStringView candidate)
{
    const QString digits = asciiDigits(candidate);
    if (digits.size() < 13 || digits.size() > 19)
        return false;
    // Written in groups: the separators make it look like a card on their own.
    if (digits.size() < candidate.size())
        return true;
    if (std::all_of(digits.cbegin(), digits.cend(), [&](QChar c) { return c == digits[0]; }))
        return false;
    return luhn(digits);
}

} // namespace PersonalDataDetector
