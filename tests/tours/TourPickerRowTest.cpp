#include "tours/TourPickerRowView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>

namespace {

RecordedTourListItem tourWith(std::optional<QString> category, QStringList tags)
{
    RecordedTourListItem item;
    item.id = 7;
    item.name = QStringLiteral("Month-end close");
    item.categoryName = std::move(category);
    item.tagNames = std::move(tags);
    item.writeDate = QStringLiteral("2026-12-15T12:00:00Z");
    return item;
}

QStringList chipTexts(const TourPickerRowView &row)
{
    QStringList texts;
    for (const QLabel *label : row.findChildren<QLabel *>(QStringLiteral("chipText")))
        texts.append(label->text());
    return texts;
}

} // namespace

// Only a strict internet date-time becomes a short date; anything else shows its first
// ten characters, which for the server's other spellings is the calendar date.
TEST(TourPickerRow, DatesAreShortDatesOrTheirFirstTenCharacters)
{
    const QString shortDate = QLocale().toString(QDate(2026, 12, 15), QLocale::ShortFormat);
    const struct
    {
        const char *name;
        QString writeDate;
        QString expected;
    } rows[] = {
        // Noon keeps the calendar day in every time zone the test may run in.
        {"utc", QStringLiteral("2026-12-15T12:00:00Z"), shortDate},
        {"offset", QStringLiteral("2026-12-15T12:00:00+02:00"), shortDate},
        {"space instead of T", QStringLiteral("2026-12-15 09:33:40"), QStringLiteral("2026-12-15")},
        {"fractional seconds", QStringLiteral("2026-12-15T09:33:40.250Z"), QStringLiteral("2026-12-15")},
        {"no zone", QStringLiteral("2026-12-15T09:33:40"), QStringLiteral("2026-12-15")},
        {"short", QStringLiteral("15/12"), QStringLiteral("15/12")},
        {"empty", QString(), QString()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TourPickerRowView::dateText(row.writeDate).toStdString(), row.expected.toStdString());
    }
}

TEST(TourPickerRow, StepCountsSaySingularOnlyForOne)
{
    EXPECT_EQ(TourPickerRowView::stepText(0), QStringLiteral("0 steps"));
    EXPECT_EQ(TourPickerRowView::stepText(1), QStringLiteral("1 step"));
    EXPECT_EQ(TourPickerRowView::stepText(12), QStringLiteral("12 steps"));
}

TEST(TourPickerRow, ChipsShowTheCategoryAndFourTagsThenACount)
{
    const QStringList six = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                             QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
    const TourPickerRowView many(tourWith(QStringLiteral("Finance"), six), false);
    EXPECT_EQ(chipTexts(many), (QStringList{QStringLiteral("Finance"), QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("c"), QStringLiteral("d")}));
    const auto *more = many.findChild<QLabel *>(QStringLiteral("moreTags"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("+2"));

    const TourPickerRowView four(tourWith(std::nullopt, six.mid(0, 4)), false);
    EXPECT_EQ(chipTexts(four).size(), 4);
    EXPECT_EQ(four.findChild<QLabel *>(QStringLiteral("moreTags")), nullptr);

    // An empty category still shows the row, with nothing in it; no category and no
    // tags shows none.
    const TourPickerRowView emptyCategory(tourWith(QString(), {}), false);
    ASSERT_NE(emptyCategory.findChild<QWidget *>(QStringLiteral("chips")), nullptr);
    EXPECT_TRUE(chipTexts(emptyCategory).isEmpty());
    const TourPickerRowView bare(tourWith(std::nullopt, {}), false);
    EXPECT_EQ(bare.findChild<QWidget *>(QStringLiteral("chips")), nullptr);
}

// Names, summaries and tags come from the server: markup in them is shown as typed,
// never rendered.
TEST(TourPickerRow, ServerTextIsNeverReadAsMarkup)
{
    RecordedTourListItem item = tourWith(QStringLiteral("<b>Finance</b>"), {QStringLiteral("<img src=x>")});
    item.name = QStringLiteral("<i>Quarter</i> close");
    item.summary = QStringLiteral("<a href=\"http://example.com\">link</a>");
    const TourPickerRowView row(item, false);
    for (const char *name : {"name", "summary", "chipText"}) {
        SCOPED_TRACE(name);
        const QList<QLabel *> labels = row.findChildren<QLabel *>(QString::fromLatin1(name));
        ASSERT_FALSE(labels.isEmpty());
        for (const QLabel *label : labels)
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}
