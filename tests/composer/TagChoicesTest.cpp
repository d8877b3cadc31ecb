#include "composer/TagChoices.h"

#include "ui/OV.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QList<TourTagOption> catalogue = {
    {1, QStringLiteral("Invoice"), QStringLiteral("#FD571D")},
    {2, QStringLiteral("Invoice rules"), QStringLiteral("#54C4FC")},
    {3, QStringLiteral("urgent"), QStringLiteral("#1F8A5B")},
    {4, QStringLiteral("On  hold"), QString()},
};

std::string names(const QList<TourTagOption> &tags)
{
    QStringList list;
    for (const TourTagOption &tag : tags)
        list.append(tag.name);
    return list.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

TEST(TagChoicesTest, SearchListsByTheTypedTextAndOffersCreatingByTheTrimmedName)
{
    struct Case
    {
        const char *name;
        QList<TourTagOption> catalog;
        QList<qint64> selected;
        QString query;
        std::optional<QString> create;
        QString listed;
        QString note;
    };
    const QString allAdded = QStringLiteral("All tags added");
    const Case cases[] = {
        {"nothing typed lists every unselected tag in catalogue order",
         catalogue,
         {3},
         u""_s,
         std::nullopt,
         u"Invoice | Invoice rules | On  hold"_s,
         u""_s},
        {"a prefix lists both and offers itself",
         catalogue,
         {},
         u"invoic"_s,
         u"invoic"_s,
         u"Invoice | Invoice rules"_s,
         u""_s},
        {"an existing name in another case is not offered",
         catalogue,
         {},
         u"Invoice"_s,
         std::nullopt,
         u"Invoice | Invoice rules"_s,
         u""_s},
        {"a longer text lists nothing and offers itself",
         catalogue,
         {},
         u"invoice run"_s,
         u"invoice run"_s,
         u""_s,
         u""_s},
        {"spaces around an existing name: taken, but the name does not contain them",
         catalogue,
         {},
         u" Urgent "_s,
         std::nullopt,
         u""_s,
         allAdded},
        {"the name of a selected tag is taken too",
         catalogue,
         {3},
         u"URGENT"_s,
         std::nullopt,
         u""_s,
         allAdded},
        {"one space lists the names holding a space, offers nothing",
         catalogue,
         {},
         u" "_s,
         std::nullopt,
         u"Invoice rules | On  hold"_s,
         u""_s},
        {"two spaces need that run of spaces",
         catalogue,
         {},
         u"  "_s,
         std::nullopt,
         u"On  hold"_s,
         u""_s},
        {"a new name is offered trimmed",
         catalogue,
         {},
         u"  Payroll\n"_s,
         u"Payroll"_s,
         u""_s,
         u""_s},
        {"every tag selected", catalogue, {1, 2, 3, 4}, u""_s, std::nullopt, u""_s, allAdded},
        {"an empty catalogue invites creating",
         {},
         {},
         u""_s,
         std::nullopt,
         u""_s,
         u"No tags yet — type to create one."_s},
        {"an empty catalogue and a letter", {}, {}, u"x"_s, u"x"_s, u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TagPickerContent content = tagPickerContent(c.selected, c.catalog, c.query);
        EXPECT_EQ(content.createName.value_or(u"(none)"_s).toStdString(),
                  c.create.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(names(content.tags), c.listed.toStdString());
        EXPECT_EQ(content.note.toStdString(), c.note.toStdString());
    }
}

TEST(TagChoicesTest, SelectedTagsFollowTheIdsAndSkipUnknownOnes)
{
    const QList<qint64> ids = {3, 99, 1, 3};
    EXPECT_EQ(names(selectedTags(ids, catalogue)), "urgent | Invoice | urgent");

    // Once a reloaded catalogue knows the id, its tag shows in its place.
    QList<TourTagOption> reloaded = catalogue;
    reloaded.append({99, QStringLiteral("Archived"), QString()});
    EXPECT_EQ(names(selectedTags(ids, reloaded)), "urgent | Archived | Invoice | urgent");
}

TEST(TagChoicesTest, ColourFromTheStoredHexOrSky)
{
    const OVDynamicColor orange(QColor(253, 87, 29));
    struct Case
    {
        const char *name;
        QString hex;
        OVDynamicColor expected;
    };
    const Case cases[] = {
        {"empty", u""_s, OV::sky},
        {"a colour name", u"orange"_s, OV::sky},
        {"too short", u"#FD571"_s, OV::sky},
        {"two hashes", u"##FD571D"_s, OV::sky},
        {"upper case", u"#FD571D"_s, orange},
        {"lower case with spaces around", u" #fd571d "_s, orange},
        {"without the hash", u"FD571D"_s, orange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagColor(c.hex), c.expected);
    }
}
