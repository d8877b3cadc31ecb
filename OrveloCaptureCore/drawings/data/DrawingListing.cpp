#include "drawings/data/DrawingListing.h"

#include "drawings/data/Blanks.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>

namespace {


// The length of the run of letters `text` starts with, in UTF-16 units; letters outside
// the Basic Multilingual Plane count too.
qsizetype leadingLetters(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size()) {
        char32_t codePoint = text[end].unicode();
        qsizetype units = 1;
        if (text[end].isHighSurrogate() && end + 1 < text.size() &&
            text[end + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[end], text[end + 1]);
            units = 2;
        }
        if (!QChar::isLetter(codePoint))
            break;
        end += units;
    }
    return end;
}

qsizetype codePointCount(QStringView text)
{
    return text.size() -
           std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

const QHash<QChar, QString> &designators()
{
    static const QHash<QChar, QString> table{
        {u'G', QStringLiteral("General")},
        {u'H', QStringLiteral("Hazardous Materials")},
        {u'V', QStringLiteral("Survey / Mapping")},
        {u'B', QStringLiteral("Geotechnical")},
        {u'W', QStringLiteral("Civil Works")},
        {u'C', QStringLiteral("Civil")},
        {u'L', QStringLiteral("Landscape")},
        {u'S', QStringLiteral("Structural")},
        {u'A', QStringLiteral("Architectural")},
        {u'I', QStringLiteral("Interiors")},
        {u'Q', QStringLiteral("Equipment")},
        {u'F', QStringLiteral("Fire Protection")},
        {u'P', QStringLiteral("Plumbing")},
        {u'D', QStringLiteral("Process")},
        {u'M', QStringLiteral("Mechanical")},
        {u'E', QStringLiteral("Electrical")},
        {u'T', QStringLiteral("Telecommunications")},
        {u'R', QStringLiteral("Resource")},
        {u'X', QStringLiteral("Other Disciplines")},
        {u'Z', QStringLiteral("Contractor / Shop Drawings")},
        {u'O', QStringLiteral("Operations")},
    };
    return table;
}

const QString &otherGroup()
{
    static const QString name = QStringLiteral("Other");
    return name;
}

// Case and diacritics folded away: "Élévation" and "ELEVATION" both become "elevation".
QString folded(QStringView text)
{
    QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.isMark(); });
    return decomposed.toCaseFolded();
}

// folded() one character at a time, for ASCII and the Latin letters with marks: a
// character decomposes and folds on its own, so a text of these folds character by
// character. 0 where the character needs the whole form (it folds to several or none).
constexpr char16_t tableEnd = 0x250;
const std::array<char16_t, tableEnd> &foldTable()
{
    static const std::array<char16_t, tableEnd> table = [] {
        std::array<char16_t, tableEnd> t{};
        for (char16_t c = 1; c < tableEnd; ++c) {
            const QString one = folded(QStringView(&c, 1));
            if (one.size() == 1)
                t[c] = one.front().unicode();
        }
        return t;
    }();
    return table;
}

// folded() into `out`, reusing its storage: the list is searched on every keystroke.
void foldInto(QStringView text, QString &out)
{
    const std::array<char16_t, tableEnd> &table = foldTable();
    out.resize(text.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= tableEnd || table[unit] == 0) {
            out = folded(text);
            return;
        }
        *to++ = table[unit];
    }
}

QStringList foldedWords(const QString &query)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query[i].isSpace();
        if (!space && start < 0) {
            start = i;
        } else if (space && start >= 0) {
            words.append(folded(QStringView(query).sliced(start, i - start)));
            start = -1;
        }
    }
    return words;
}

// Whether a sheet holds every word of a query in its number, title or sheet number.
// Each field is folded only when a word gets to it, into storage kept from sheet to sheet.
class SheetMatcher
{
public:
    explicit SheetMatcher(QStringList words) : m_words(std::move(words)) {}

    // With no words every sheet matches.
    bool matches(const DrawingSheet &sheet)
    {
        const QString *fields[] = {&sheet.documentNumber, &sheet.title, &sheet.sheetNo};
        bool ready[std::size(fields)] = {};
        return std::all_of(m_words.cbegin(), m_words.cend(), [&](const QString &word) {
            for (size_t f = 0; f < std::size(fields); ++f) {
                if (!ready[f]) {
                    foldInto(*fields[f], m_folded[f]);
                    ready[f] = true;
                }
                if (m_folded[f].contains(word))
                    return true;
            }
            return false;
        });
    }

private:
    QStringList m_words;
    QString m_folded[3];
};

QString groupKey(const DrawingSheet &sheet)
{
    if (sheet.discipline) {
        const QStringView named = trimmedBlanks(*sheet.discipline);
        if (!named.isEmpty())
            return named.toString();
    }
    return DrawingDiscipline::infer(sheet.documentNumber);
}

struct Bucket
{
    QString key;
    std::vector<const DrawingSheet *> sheets;
};

} // namespace

QString DrawingDiscipline::infer(const QString &documentNumber)
{
    const QStringView number = trimmedBlanks(documentNumber);
    const qsizetype letters = leadingLetters(number);
    if (letters == 0)
        return otherGroup();
    const QString run = number.first(letters).toString().toUpper();
    const auto row = designators().constFind(run.front());
    if (row == designators().constEnd() || codePointCount(run) >= 3)
        return run;
    return *row;
}

QList<DrawingGroup> DrawingListing::grouped(const QList<DrawingSheet> &sheets, const QString &query)
{
    return grouped(sheets, query, QLocale::system());
}

QList<DrawingGroup> DrawingListing::grouped(const QList<DrawingSheet> &sheets, const QString &query,
                                            const QLocale &locale)
{
    SheetMatcher matcher(foldedWords(query));

    std::vector<Bucket> buckets;
    QHash<QString, size_t> bucketOf;
    for (const DrawingSheet &sheet : sheets) {
        if (!matcher.matches(sheet))
            continue;
        QString key = groupKey(sheet);
        auto found = bucketOf.constFind(key);
        if (found == bucketOf.constEnd()) {
            found = bucketOf.insert(key, buckets.size());
            buckets.push_back({std::move(key), {}});
        }
        buckets[*found].sheets.push_back(&sheet);
    }
    if (buckets.empty())
        return {};

    // Digits compare by value ("A-9" before "A-10"); case only breaks ties. Sort keys are
    // made once per text, as the list is regrouped on every keystroke.
    QCollator collator(locale);
    collator.setNumericMode(true);

    std::vector<QCollatorSortKey> keyOrder;
    keyOrder.reserve(buckets.size());
    for (const Bucket &bucket : buckets)
        keyOrder.push_back(collator.sortKey(bucket.key));
    std::vector<size_t> bucketOrder(buckets.size());
    for (size_t i = 0; i < bucketOrder.size(); ++i)
        bucketOrder[i] = i;
    std::stable_sort(bucketOrder.begin(), bucketOrder.end(), [&](size_t a, size_t b) {
        const bool aOther = buckets[a].key == otherGroup();
        const bool bOther = buckets[b].key == otherGroup();
        if (aOther != bOther)
            return bOther;
        return keyOrder[a].compare(keyOrder[b]) < 0;
    });

    // The keys stay put and the sort moves indices: a QCollatorSortKey has no move.
    const QCollatorSortKey noSheetNo = collator.sortKey(QString());
    std::vector<QCollatorSortKey> numbers;
    std::vector<QCollatorSortKey> sheetNos;
    std::vector<uint32_t> order;
    QList<DrawingGroup> groups;
    groups.reserve(qsizetype(buckets.size()));
    for (size_t b : bucketOrder) {
        Bucket &bucket = buckets[b];
        numbers.clear();
        sheetNos.clear();
        order.clear();
        for (const DrawingSheet *sheet : bucket.sheets) {
            order.push_back(uint32_t(numbers.size()));
            numbers.push_back(collator.sortKey(sheet->documentNumber));
            sheetNos.push_back(sheet->sheetNo.isEmpty() ? noSheetNo
                                                        : collator.sortKey(sheet->sheetNo));
        }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int byNumber = numbers[a].compare(numbers[b]);
            return byNumber != 0 ? byNumber < 0 : sheetNos[a].compare(sheetNos[b]) < 0;
        });
        DrawingGroup group{std::move(bucket.key), {}};
        group.sheets.reserve(qsizetype(order.size()));
        for (uint32_t i : order)
            group.sheets.append(*bucket.sheets[i]);
        groups.append(std::move(group));
    }
    return groups;
}
