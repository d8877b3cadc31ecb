#include "drawings/data/DrawingListing.h"

#include <gtest/gtest.h>
#include <vector>

#include <QLocale>
#include <QStringList>

namespace {

DrawingSheet sheet(qint64 id, const QString &number, const QString &title,
                   const QString &sheetNo = {}, std::optional<QString> discipline = std::nullopt)
{
    DrawingSheet s;
    s.sheetRevisionId = id;
    s.documentNumber = number;
    s.title = title;
    s.sheetNo = sheetNo;
    s.viewerPath = QStringLiteral("/doc_control/viewer/%1").arg(id);
    s.discipline = std::move(discipline);
    return s;
}

// "Architectural: A-9, A-10 | Other: 101"
QString render(const QList<DrawingGroup> &groups)
{
    QStringList parts;
    for (const DrawingGroup &group : groups) {
        QStringList numbers;
        for (const DrawingSheet &s : group.sheets)
            numbers.append(s.displayNumber());
        parts.append(group.discipline + QStringLiteral(": ") + numbers.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral(" | "));
}

std::vector<qint64> ids(const QList<DrawingSheet> &sheets)
{
    std::vector<qint64> out;
    for (const DrawingSheet &s : sheets)
        out.push_back(s.sheetRevisionId);
    return out;
}

const QLocale english(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(DrawingDisciplineTest, InfersFromTheLeadingLetters)
{
    struct Row
    {
        const char *number;
        const char *discipline;
    };
    const Row rows[] = {
        {"A-101", "Architectural"},
        {"AE101", "Architectural"},
        {"AD-1", "Architectural"},
        {"ar-7", "Architectural"},
        {"FP-2", "Fire Protection"},
        {"ARCH-01", "ARCH"},
        {"ARC-1", "ARC"},
        {"arch-01", "ARCH"},
        {"K-1", "K"},
        {"KX-1", "KX"},
        {"  m-501", "Mechanical"},
        {"\tS-1\t", "Structural"},
        // X is a row of its own, not the fallback group.
        {"X-1", "Other Disciplines"},
        // Any letter counts; one with no row names itself.
        {"\xc3\xa9-1", "\xc3\x89"},
        {"101", "Other"},
        {"-1", "Other"},
        {"", "Other"},
        {"   ", "Other"},
        // Only spaces and tabs are trimmed.
        {"\nA-1", "Other"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(DrawingDiscipline::infer(QString::fromUtf8(row.number)),
                  QString::fromUtf8(row.discipline));
    }

    // Every designator, and the letters without one.
    const char *const names[26] = {
        "Architectural", "Geotechnical",
        "Civil",         "Process",
        "Electrical",    "Fire Protection",
        "General",       "Hazardous Materials",
        "Interiors",     nullptr,
        nullptr,         "Landscape",
        "Mechanical",    nullptr,
        "Operations",    "Plumbing",
        "Equipment",     "Resource",
        "Structural",    "Telecommunications",
        nullptr,         "Survey / Mapping",
        "Civil Works",   "Other Disciplines",
        nullptr,         "Contractor / Shop Drawings",
    };
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(letter);
        const char *name = names[letter - 'A'];
        EXPECT_EQ(DrawingDiscipline::infer(QLatin1Char(letter) + QStringLiteral("-1")),
                  name ? QString::fromUtf8(name) : QString(QLatin1Char(letter)));
    }
}

TEST(DrawingListingTest, FiltersGroupsAndOrders)
{
    const QList<DrawingSheet> sheets{
        sheet(1, QStringLiteral("A-10"), QStringLiteral("Floor plan")),
        sheet(2, QStringLiteral("A-9"), QStringLiteral("Roof plan")),
        // Already decomposed, as some servers send it.
        sheet(3, QStringLiteral("A-100"), QStringLiteral("Ele\u0301vations")),
        sheet(4, QStringLiteral("A-1"), QStringLiteral("Ground floor plan"), QStringLiteral("2")),
        sheet(5, QStringLiteral("A-1"), QStringLiteral("Ground floor plan"), QStringLiteral("1")),
        sheet(6, QStringLiteral("101"), QStringLiteral("Cover sheet")),
        sheet(7, QStringLiteral("T-1"), QStringLiteral("Data outlets")),
        sheet(8, QStringLiteral("S-1"), QStringLiteral("Foundation plan")),
        sheet(9, QStringLiteral("M-1"), QStringLiteral("Élévation nord"), {},
              QStringLiteral("mechanical")),
        sheet(10, QStringLiteral("M-2"), QStringLiteral("Duct layout")),
        sheet(11, QStringLiteral("E-1"), QStringLiteral("Lighting"), {}, QStringLiteral("  ")),
        sheet(12, QStringLiteral("P-1"), QStringLiteral("Risers"), {},
              QStringLiteral("\tArchitectural ")),
        sheet(13, QStringLiteral("X-1"), QStringLiteral("Misc")),
    };
    const QString everything = QStringLiteral(
        "Architectural: A-1 \u00B7 1, A-1 \u00B7 2, A-9, A-10, A-100, P-1 | Electrical: E-1 | "
        "mechanical: M-1 | Mechanical: M-2 | Other Disciplines: X-1 | Structural: S-1 | "
        "Telecommunications: T-1 | Other: 101");
    struct Row
    {
        const char *name;
        const char *query;
        QString groups;
    };
    const Row rows[] = {
        {"no query", "", everything},
        {"spaces only", " \t \n ", everything},
        {"every word somewhere", "a-1 plan",
         QStringLiteral("Architectural: A-1 \u00B7 1, A-1 \u00B7 2, A-10")},
        {"words in different fields, any case", "PLAN s-", QStringLiteral("Structural: S-1")},
        {"sheet number", "A-1 2", QStringLiteral("Architectural: A-1 \u00B7 2")},
        {"without diacritics", "elevation",
         QStringLiteral("Architectural: A-100 | mechanical: M-1")},
        {"with other diacritics", "ÈLÊV NORD", QStringLiteral("mechanical: M-1")},
        {"discipline is not searched", "mechanical", QString()},
        {"no match", "plan zzz", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(render(DrawingListing::grouped(sheets, QString::fromUtf8(row.query), english)),
                  row.groups);
    }

    // Equal numbers keep their input order, also past the size where sorts switch from
    // insertion to partitioning.
    QList<DrawingSheet> twins;
    for (int i = 0; i < 40; ++i)
        twins.append(sheet((i * 17) % 40, QStringLiteral("C-1"), QStringLiteral("Site"),
                           QStringLiteral("1")));
    const QList<DrawingGroup> civil =
        DrawingListing::grouped(twins, QStringLiteral("site"), english);
    ASSERT_EQ(civil.size(), 1);
    EXPECT_EQ(ids(civil[0].sheets), ids(twins));
    EXPECT_TRUE(DrawingListing::grouped({}, {}, english).isEmpty());
}
