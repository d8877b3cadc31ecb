#include "tours/PersonalDataDetector.h"

#include "support/ToolRun.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

void PrintTo(const PersonalDataMatch &match, std::ostream *os)
{
    *os << personalDataKindName(match.kind).toStdString() << '@' << match.location << '+'
        << match.length;
}

void PrintTo(const PersonalDataBox &box, std::ostream *os)
{
    const QRectF &r = box.box;
    *os << personalDataKindName(box.kind).toStdString() << " (" << r.x() << ", " << r.y() << ", "
        << r.width() << " x " << r.height() << ')';
}

namespace {

using Kind = PersonalDataKind;
using Matches = QList<PersonalDataMatch>;
using Boxes = QList<PersonalDataBox>;

TEST(PersonalDataDetector, JudgesCandidatesByFormChecksumAndPrecedence)
{
    const struct
    {
        const char *name;
        const char16_t *text;
        int minAccountDigits;
        Matches expected;
    } cases[] = {
        {"empty string", u"", 9, {}},
        {"one of each simple kind",
         u"Mail jane.doe@example.com, SSN 123-45-6789, SIN 046 454 286, call (212) 555-1234",
         9,
         {{Kind::Email, 5, 20},
          {Kind::NationalId, 31, 11},
          {Kind::NationalId, 48, 11},
          {Kind::Phone, 66, 14}}},
        {"grouped card", u"4111 1111 1111 1111", 9, {{Kind::Card, 0, 19}}},
        {"plain card the account pattern also reads: card wins",
         u"4111111111111111",
         9,
         {{Kind::Card, 0, 16}}},
        {"sixteen equal digits in groups are a card",
         u"4444 4444 4444 4444",
         9,
         {{Kind::Card, 0, 19}}},
        {"sixteen equal digits in one run are an account",
         u"4444444444444444",
         9,
         {{Kind::Account, 0, 16}}},
        {"plain run failing Luhn is no card", u"4111111111111112", 19, {}},
        {"the same digits in groups are a card", u"4111 1111 1111 1112", 19, {{Kind::Card, 0, 19}}},
        {"twelve digits are an account at minimum 9",
         u"Ref 123456789012 paid",
         9,
         {{Kind::Account, 4, 12}}},
        {"twelve digits are nothing at minimum 13", u"Ref 123456789012 paid", 13, {}},
        {"minimum 3 reads as 6: five digits", u"12345", 3, {}},
        {"minimum 3 reads as 6: six digits", u"123456", 3, {{Kind::Account, 0, 6}}},
        {"minimum 25 reads as 19: nineteen digits",
         u"1111111111111111111",
         25,
         {{Kind::Account, 0, 19}}},
        {"minimum 25 reads as 19: eighteen digits", u"111111111111111111", 25, {}},
        {"grouped IBAN with wrong check digits, inner card folded in",
         u"IBAN: GB00 WEST 1234 5698 7654 32",
         9,
         {{Kind::Iban, 6, 27}}},
        {"compact IBAN passing mod 97", u"GB82WEST12345698765432", 9, {{Kind::Iban, 0, 22}}},
        {"compact IBAN failing mod 97", u"GB83WEST12345698765432", 9, {}},
        {"grouped IBAN of 34 characters",
         u"GB82 WEST 1234 ABCD 5678 EFGH 9012 IJKL 12",
         9,
         {{Kind::Iban, 0, 42}}},
        {"grouped IBAN of 35 characters", u"GB82 WEST 1234 ABCD 5678 EFGH 9012 IJKL 123", 9, {}},
        {"lower-case IBAN: only its card-like digits",
         u"gb82 west 1234 5698 7654 32",
         9,
         {{Kind::Card, 10, 17}}},
        {"international phone of eleven digits", u"+49 30123 4567", 9, {{Kind::Phone, 0, 14}}},
        {"international phone of 7 digits", u"+49 123 45", 9, {}},
        {"international phone of 8 digits", u"+49 123 456", 9, {{Kind::Phone, 0, 11}}},
        {"international phone of 15 digits", u"+49 123 456-789.012 3", 9, {{Kind::Phone, 0, 21}}},
        {"international phone of 16 digits", u"+49 123 456-789.012 34", 9, {}},
        {"IPv4 address", u"host 10.0.0.1", 9, {{Kind::Ipv4, 5, 8}}},
        {"version after v", u"v1.2.3.4", 9, {}},
        {"version after V", u"V10.0.0.1", 9, {}},
        {"five dotted numbers", u"1.2.3.4.5", 9, {}},
        {"octet of 256", u"10.0.0.256", 9, {}},
        {"touching findings stay apart",
         u"a@b.co10.0.0.1",
         9,
         {{Kind::Email, 0, 6}, {Kind::Ipv4, 6, 8}}},
        {"offsets count UTF-16 units after an emoji",
         u"\U0001F600\U0001F600 4111111111111111",
         9,
         {{Kind::Card, 5, 16}}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PersonalDataDetector::detect(QString::fromUtf16(row.text), row.minAccountDigits),
                  row.expected);
    }
}

TEST(PersonalDataDetector, MergeFoldsOverlapsTowardsTheEarlierKind)
{
    const struct
    {
        const char *name;
        Matches input;
        Matches expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"ordered by location",
         {{Kind::Ipv4, 10, 3}, {Kind::Email, 0, 5}},
         {{Kind::Email, 0, 5}, {Kind::Ipv4, 10, 3}}},
        {"touching ranges stay apart",
         {{Kind::Account, 0, 5}, {Kind::Email, 5, 4}},
         {{Kind::Account, 0, 5}, {Kind::Email, 5, 4}}},
        {"an earlier kind takes over and the end grows",
         {{Kind::Account, 0, 10}, {Kind::Card, 4, 12}},
         {{Kind::Card, 0, 16}}},
        {"a later kind leaves the entry as it is",
         {{Kind::Card, 10, 17}, {Kind::Iban, 6, 27}},
         {{Kind::Iban, 6, 27}}},
        {"a contained match keeps the entry's end",
         {{Kind::Phone, 0, 20}, {Kind::Email, 2, 5}},
         {{Kind::Email, 0, 20}}},
        {"a chain folds into one",
         {{Kind::Account, 0, 5}, {Kind::Phone, 7, 6}, {Kind::Ipv4, 3, 5}},
         {{Kind::Phone, 0, 13}}},
        {"a match at the grown end starts anew",
         {{Kind::Account, 0, 5}, {Kind::Account, 3, 5}, {Kind::Email, 8, 2}},
         {{Kind::Account, 0, 8}, {Kind::Email, 8, 2}}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PersonalDataDetector::merge(row.input), row.expected);
    }
}

TEST(PersonalDataDetector, DropContainedKeepsOuterBoxesInOrder)
{
    const QRectF wide(10, 10, 100, 20);
    const struct
    {
        const char *name;
        Boxes input;
        Boxes expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"one box", {{Kind::Card, wide}}, {{Kind::Card, wide}}},
        {"identical boxes: the first stays",
         {{Kind::Card, wide}, {Kind::Account, wide}},
         {{Kind::Card, wide}}},
        {"inside a box of another kind",
         {{Kind::Phone, {20, 15, 30, 10}}, {Kind::Iban, wide}, {Kind::Email, {200, 0, 10, 10}}},
         {{Kind::Iban, wide}, {Kind::Email, {200, 0, 10, 10}}}},
        // Four pixels larger on every side: each contains the other within the
        // tolerance, so whichever comes first stays.
        {"near-identical, smaller first",
         {{Kind::Phone, wide}, {Kind::Card, wide.adjusted(-4, -4, 4, 4)}},
         {{Kind::Phone, wide}}},
        {"near-identical, larger first",
         {{Kind::Card, wide.adjusted(-4, -4, 4, 4)}, {Kind::Phone, wide}},
         {{Kind::Card, wide.adjusted(-4, -4, 4, 4)}}},
        {"one pixel past the tolerance",
         {{Kind::Phone, {5, 10, 50, 10}}, {Kind::Iban, wide}},
         {{Kind::Phone, {5, 10, 50, 10}}, {Kind::Iban, wide}}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PersonalDataDetector::dropContained(row.input, 4), row.expected);
    }
}

PersonalDataWord word(const char16_t *text, qreal x, qreal y = 0, qreal width = 40,
                      qreal height = 20)
{
    return {QString::fromUtf16(text), QRectF(x, y, width, height)};
}

TEST(PersonalDataDetector, BoxesUniteTheWordsOfAFindingAndPad)
{
    // Recognition returned the grouped IBAN as six words; one is set a little lower.
    const QList<QList<PersonalDataWord>> lines = {{
        word(u"IBAN:", 0),
        word(u"GB82", 60),
        word(u"WEST", 110, 2, 40, 22),
        word(u"1234", 160),
        word(u"5698", 210),
        word(u"7654", 260),
        word(u"32", 310, 0, 20),
    }};
    EXPECT_EQ(PersonalDataDetector::detectBoxes(lines, 9, 3),
              Boxes({{Kind::Iban, QRectF(57, -3, 276, 30)}}));
    EXPECT_EQ(PersonalDataDetector::detectBoxes(lines, 9, 0),
              Boxes({{Kind::Iban, QRectF(60, 0, 270, 24)}}));
}

TEST(PersonalDataDetector, BoxesJudgeEachLineAlone)
{
    EXPECT_EQ(PersonalDataDetector::detectBoxes({}, 9, 3), Boxes());
    EXPECT_EQ(PersonalDataDetector::detectBoxes({{}, {}}, 9, 3), Boxes());

    const QList<QList<PersonalDataWord>> lines = {
        {},
        // A card number broken over two lines is two harmless halves.
        {word(u"4111", 0, 0), word(u"1111", 50, 0)},
        {word(u"1111", 0, 30), word(u"1111", 50, 30)},
        {},
        {word(u"jane@example.com", 0, 60, 200, 20)},
        // Inside the e-mail's box once both are padded: left out.
        {word(u"10.0.0.1", 20, 62, 60, 16)},
        {word(u"Call", 0, 100), word(u"(212)", 50, 100), word(u"555-1234", 100, 100, 80)},
    };
    EXPECT_EQ(
        PersonalDataDetector::detectBoxes(lines, 9, 3),
        Boxes({{Kind::Email, QRectF(-3, 57, 206, 26)}, {Kind::Phone, QRectF(47, 97, 136, 26)}}));
}

TEST(PersonalDataDetector, BoxesFindTheWordsAfterCharactersOutsideTheBmp)
{
    // Two emoji are four UTF-16 units but two code points: counting one way for the
    // match and the other for the words moves the e-mail onto "ab" or onto "cd".
    const QList<QList<PersonalDataWord>> lines = {{
        word(u"\U0001F600\U0001F600", 0),
        word(u"ab", 50),
        word(u"jane@example.com", 100, 0, 160),
        word(u"cd", 270),
    }};
    EXPECT_EQ(PersonalDataDetector::detectBoxes(lines, 9, 3),
              Boxes({{Kind::Email, QRectF(97, -3, 166, 26)}}));
}

// Reference answers from Python: `re` for the patterns and python-stdnum for the
// checksums. Debian's interpreter, where python3-stdnum is installed.
QJsonObject reference(const char *mode)
{
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-B"),
                 QStringLiteral(ORVELO_SOURCE_DIR "/tests/tours/fixtures/personal_data_cases.py"),
                 QString::fromLatin1(mode)});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.output, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

TEST(PersonalDataReference, RawPatternsMatchPythonRe)
{
    const QJsonObject document = reference("patterns");
    const QJsonArray patterns = document[u"patterns"].toArray();
    const QJsonArray cases = document[u"cases"].toArray();
    ASSERT_EQ(patterns.size(), 12);
    ASSERT_GE(cases.size(), 300);

    int matchesAfterWideCharacters = 0;
    for (const QJsonValue &value : cases) {
        const QJsonObject row = value.toObject();
        const QString text = row[u"text"].toString();
        const QJsonObject spans = row[u"spans"].toObject();
        for (const QJsonValue &patternValue : patterns) {
            const QJsonObject pattern = patternValue.toObject();
            const QString key = pattern[u"key"].toString();
            QList<std::pair<qsizetype, qsizetype>> expected;
            for (const QJsonValue &span : spans[key].toArray())
                expected.append({span[0].toInteger(), span[1].toInteger()});
            const auto actual = PersonalDataDetector::rawMatches(pattern[u"name"].toString(), text,
                                                                 pattern[u"minimum"].toInt(9));
            ASSERT_TRUE(actual.has_value()) << key.toStdString();
            EXPECT_EQ(*actual, expected) << key.toStdString() << " in " << text.toStdString();
            const qsizetype firstWide =
                std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); }) -
                text.cbegin();
            for (const auto &[location, length] : expected)
                matchesAfterWideCharacters += location > firstWide;
        }
    }
    // The generator must keep producing matches behind non-BMP characters.
    EXPECT_GT(matchesAfterWideCharacters, 10);
    EXPECT_FALSE(PersonalDataDetector::rawMatches(u"iban2", QStringLiteral("x"), 9));
}

TEST(PersonalDataReference, ChecksumsMatchStdnum)
{
    const QJsonObject document = reference("checksums");
    const struct
    {
        const char *name;
        bool (*check)(QStringView);
    } checks[] = {
        {"luhn", PersonalDataDetector::luhn},
        {"mod97", PersonalDataDetector::isValidIBAN},
    };
    for (const auto &check : checks) {
        SCOPED_TRACE(check.name);
        const QJsonArray cases = document[QLatin1String(check.name)].toArray();
        ASSERT_GE(cases.size(), 300);
        int valid = 0;
        for (const QJsonValue &value : cases) {
            const QString text = value[u"text"].toString();
            const bool expected = value[u"valid"].toBool();
            EXPECT_EQ(check.check(text), expected) << text.toStdString();
            valid += expected;
        }
        // Both answers must be well represented, or agreement proves little.
        EXPECT_GT(valid, 100);
        EXPECT_GT(cases.size() - valid, 100);
    }
}

} // namespace
