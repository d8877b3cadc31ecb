#include "composer/TagsEditor.h"

#include "composer/TagChip.h"
#include "ui/FocusableTextField.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The editor in a row as wide as the composer's property rows, with the owner's state
// kept as the information panel keeps it.
class TagsEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        window.resize(300, 200);
        auto *column = new QVBoxLayout(&window);
        editor = new TagsEditor(
            {[this] { return ids; }, [this](const QList<qint64> &value) { ids = value; }},
            catalogue, [this] { ++changed; }, [this](const QString &name) { created.append(name); },
            [this] { ++opened; });
        column->addWidget(editor);
        column->addStretch();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        if (QWidget *popup = editor->picker())
            popup->close();
    }

    QWidget *open()
    {
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        QWidget *popup = editor->picker();
        if (popup) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        }
        return popup;
    }

    QLineEdit *search() const
    {
        return qobject_cast<QLineEdit *>(editor->searchField()->control());
    }

    // The popup's list: rows by label, and the note when one shows.
    std::string listed() const
    {
        QStringList labels;
        for (const QAbstractButton *row : editor->picker()->findChildren<QAbstractButton *>()) {
            if (!row->isVisibleTo(editor->picker()))
                continue;
            if (row->objectName() == u"tagRow"_s || row->objectName() == u"createTagRow"_s)
                labels.append(row->text());
        }
        for (const QLabel *note : editor->picker()->findChildren<QLabel *>(u"tagPickerNote"_s)) {
            if (note->isVisibleTo(editor->picker()))
                labels.append(u"note: "_s + note->text());
        }
        return labels.join(u" | "_s).toStdString();
    }

    QAbstractButton *row(const QString &label) const
    {
        for (QAbstractButton *row : editor->picker()->findChildren<QAbstractButton *>()) {
            if (row->text() == label)
                return row;
        }
        ADD_FAILURE() << "no row " << label.toStdString();
        return nullptr;
    }

    std::string chips() const
    {
        QStringList names;
        for (const TagChip *chip : editor->chips()) {
            if (chip->isVisibleTo(editor))
                names.append(chip->name());
        }
        return names.join(u" | "_s).toStdString();
    }

    const QList<TourTagOption> catalogue = {
        {1, u"Invoice"_s, u"#FD571D"_s},
        {2, u"Invoice rules"_s, u"#54C4FC"_s},
        {3, u"urgent"_s, u"not a colour"_s},
    };
    QList<qint64> ids;
    int changed = 0;
    int opened = 0;
    QStringList created;
    QWidget window;
    TagsEditor *editor = nullptr;
};

} // namespace

TEST_F(TagsEditorTest, PickingKeepsThePopupOpenAndCreatingClosesIt)
{
    QWidget *popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(opened, 1);
    // Below the chip that opened it.
    EXPECT_GE(popup->geometry().top(),
              editor->addButton()->mapToGlobal(QPoint(0, editor->addButton()->height())).y());
    EXPECT_EQ(popup->width(), 244);
    EXPECT_EQ(listed(), "Invoice | Invoice rules | urgent");
    EXPECT_TRUE(QTest::qWaitFor([this] { return search()->hasFocus(); }));

    QTest::keyClicks(search(), u"invoic"_s);
    EXPECT_EQ(listed(), "Create “invoic” | Invoice | Invoice rules");

    QTest::mouseClick(row(u"Invoice rules"_s), Qt::LeftButton);
    EXPECT_EQ(ids, QList<qint64>({2}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(chips(), "Invoice rules");
    // Still open, the search emptied in the editor and in the field alike.
    ASSERT_EQ(editor->picker(), popup);
    EXPECT_EQ(editor->query().toStdString(), "");
    EXPECT_EQ(search()->text().toStdString(), "");
    EXPECT_EQ(listed(), "Invoice | urgent");

    // The next keystroke starts a new search rather than bringing the old text back.
    QTest::keyClicks(search(), u"u"_s);
    EXPECT_EQ(editor->query().toStdString(), "u");
    EXPECT_EQ(listed(), "Create “u” | urgent");

    // Return neither adds nor creates.
    QTest::keyClick(search(), Qt::Key_Backspace);
    QTest::keyClicks(search(), u" Payroll "_s);
    EXPECT_EQ(listed(), "Create “Payroll”");
    QTest::keyClick(search(), Qt::Key_Return);
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(changed, 1);

    // Creating hands over the text exactly as typed; the editor adds nothing itself.
    QTest::mouseClick(row(u"Create “Payroll”"_s), Qt::LeftButton);
    EXPECT_EQ(created, QStringList({u" Payroll "_s}));
    EXPECT_EQ(ids, QList<qint64>({2}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(editor->picker(), nullptr);
    EXPECT_EQ(editor->query().toStdString(), "");

    // The owner's creation shows up once it reaches the catalogue and the ids.
    QList<TourTagOption> grown = catalogue;
    grown.append({7, u"Payroll"_s, u"#1F8A5B"_s});
    ids.append(7);
    editor->setCatalog(grown);
    EXPECT_EQ(chips(), "Invoice rules | Payroll");

    popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(search()->text().toStdString(), "");
    EXPECT_EQ(listed(), "Invoice | urgent");
}

TEST_F(TagsEditorTest, DismissingKeepsTheSearchForTheNextOpening)
{
    ASSERT_NE(open(), nullptr);
    QTest::keyClicks(search(), u"zz"_s);
    QTest::keyClick(editor->picker(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor->picker() == nullptr; }));
    EXPECT_EQ(editor->query().toStdString(), "zz");

    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(search()->text().toStdString(), "zz");
    EXPECT_EQ(listed(), "Create “zz”");
    EXPECT_EQ(changed, 0);
}

TEST_F(TagsEditorTest, RemovingAChipRemovesEveryOccurrenceOfItsIdAndReportsOnce)
{
    ids = {1, 3, 99, 1};
    editor->refresh();
    // No chip for an id the catalogue does not know; it stays selected.
    EXPECT_EQ(chips(), "Invoice | urgent | Invoice");
    EXPECT_EQ(editor->chips()[0]->color(), OVDynamicColor(QColor(253, 87, 29)));
    EXPECT_EQ(editor->chips()[1]->color(), OV::sky);
    EXPECT_EQ(editor->chips()[0]->removeButton()->toolTip(), u"Remove tag"_s);

    QTest::mouseClick(editor->chips()[2]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(ids, QList<qint64>({3, 99}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(chips(), "urgent");
    EXPECT_EQ(editor->picker(), nullptr);
}

TEST_F(TagsEditorTest, ALongCatalogueScrollsInsteadOfGrowingThePopup)
{
    QList<TourTagOption> many;
    for (int i = 1; i <= 40; ++i)
        many.append({i, u"Tag %1"_s.arg(i), u"#54C4FC"_s});
    editor->setCatalog(many);
    QWidget *popup = open();
    ASSERT_NE(popup, nullptr);
    auto *scroll = popup->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->height(), 220);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // A short list takes only the room it needs.
    QTest::keyClicks(search(), u"Tag 40"_s);
    EXPECT_EQ(listed(), "Tag 40");
    EXPECT_GT(scroll->height(), 20);
    EXPECT_LT(scroll->height(), 60);
    EXPECT_LT(popup->height(), 120);
}
