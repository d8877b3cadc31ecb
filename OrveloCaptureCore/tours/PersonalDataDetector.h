#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringView>

// What kind of personal data a finding is. The order is the precedence when two
// findings overlap: the earlier kind wins.
enum class PersonalDataKind { Email, Iban, Card, NationalId, Phone, Ipv4, Account };

// "email", "iban", "card", "nationalId", "phone", "ipv4", "account".
QString personalDataKindName(PersonalDataKind kind);

// A finding in one searched string; location and length in UTF-16 code units.
struct PersonalDataMatch
{
    PersonalDataKind kind = PersonalDataKind::Email;
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    friend bool operator==(const PersonalDataMatch &, const PersonalDataMatch &) = default;
};

// One recognised word and its rectangle in image pixels, origin top-left.
struct PersonalDataWord
{
    QString text;
    QRectF box;

    friend bool operator==(const PersonalDataWord &, const PersonalDataWord &) = default;
};

// A rectangle to cover, in image pixels, origin top-left.
struct PersonalDataBox
{
    PersonalDataKind kind = PersonalDataKind::Email;
    QRectF box;

    friend bool operator==(const PersonalDataBox &, const PersonalDataBox &) = default;
};

// Finds e-mail addresses, IBANs, card numbers, national identity numbers, phone
// numbers, IPv4 addresses and long account numbers in recognised text. Stateless and
// safe on any thread.
namespace PersonalDataDetector {

// The merged findings of one string, by location. `minAccountDigits` is clamped to
// 6..19.
QList<PersonalDataMatch> detect(const QString &text, int minAccountDigits);

// The rectangles of every finding of every line (words joined by one space), each the
// union of the boxes of the words it touches grown by `padding`; boxes inside another
// box (within 4 pixels) are left out.
QList<PersonalDataBox> detectBoxes(const QList<QList<PersonalDataWord>> &lines,
                                   int minAccountDigits, qreal padding);

// The boxes no other box contains within `tolerance`; of near-identical boxes the
// first stays. Order kept.
QList<PersonalDataBox> dropContained(const QList<PersonalDataBox> &boxes, qreal tolerance);

// Overlapping matches folded into one, the earlier kind winning; touching ones apart.
QList<PersonalDataMatch> merge(QList<PersonalDataMatch> matches);

bool luhn(QStringView digits);

// Exposed for tests: the pieces detect() is made of.

// The raw matches of one pattern before any check, as (location, length) in UTF-16
// code units, empty matches left out. Names: "email", "iban", "card", "ssn", "sin",
// "phoneNA", "phoneIntl", "ipv4", and "account", built from `minAccountDigits`.
// nullopt for any other name.
std::optional<QList<std::pair<qsizetype, qsizetype>>>
rawMatches(QStringView patternName, const QString &text, int minAccountDigits);

// A grouped candidate (spaces, at least ten digits) passes on its form; a compact one
// needs the ISO 13616 checksum.
bool isValidIBAN(QStringView candidate);

// A grouped candidate passes on its digit count; a plain run also needs Luhn and not
// to repeat one digit.
bool isValidCard(QStringView candidate);

} // namespace PersonalDataDetector
