#include "composer/CategoryTreePicker.h"

#include "ui/FocusableTextField.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/TokenLabel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

class CategoryTreePickerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void build(QList<TourCategory> list)
    {
        window.resize(300, 200);
        auto *column = new QVBoxLayout(&window);
        picker = new CategoryTreePicker(
            std::move(list),
            {[this] { return chosen; }, [this](std::optional<qint64> id) { chosen = id; }},
            [this] { ++changes; });
        column->addWidget(picker);
        column->addStretch();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        if (picker && picker->picker())
            picker->picker()->close();
    }

    QWidget *open()
    {
        QTest::mouseClick(picker->trigger(), Qt::LeftButton);
        QWidget *popup = picker->picker();
        if (popup) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
        }
        return popup;
    }

    QList<QAbstractButton *> rows() const
    {
        return picker->picker()->findChildren<QAbstractButton *>(u"categoryRow"_s);
    }

    // Row names, a checked row marked with "*".
    std::string listed() const
    {
        QStringList names;
        for (const QAbstractButton *row : rows()) {
            if (row->isVisibleTo(picker->picker()))
                names.append(row->text() + (row->isChecked() ? u"*"_s : QString()));
        }
        return names.join(u" | "_s).toStdString();
    }

    QAbstractButton *row(const QString &name) const
    {
        for (QAbstractButton *row : rows()) {
            if (row->text() == name)
                return row;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return nullptr;
    }

    QColor labelColor() const
    {
        return picker->triggerLabel()->palette().color(QPalette::WindowText);
    }

    const QList<TourCategory> categories = {
        {1, u"Accounting"_s, std::nullopt},
        {2, u"Billing"_s, 1},
        {3, u"Bank runs"_s, 2},
        {4, u"Drafts"_s, 99},
    };
    std::optional<qint64> chosen;
    int changes = 0;
    QWidget window;
    CategoryTreePicker *picker = nullptr;
};

} // namespace

TEST_F(CategoryTreePickerTest, SearchChooseAndReopenWithTheSameSearch)
{
    build(categories);
    EXPECT_EQ(picker->triggerLabel()->text().toStdString(), "Uncategorized");
    EXPECT_EQ(labelColor(), OV::inkFaint.resolved(picker));

    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(picker->picker()->width(), 250);
    EXPECT_EQ(listed(), "Uncategorized* | Accounting");
    // The search box waits for a click.
    EXPECT_FALSE(picker->searchField()->control()->hasFocus());

    // The chevron opens and closes the sub-list without choosing.
    auto chevron = [this] {
        return row(u"Accounting"_s)->findChild<QAbstractButton *>(u"categoryChevron"_s);
    };
    ASSERT_NE(chevron(), nullptr);
    QTest::mouseClick(chevron(), Qt::LeftButton);
    EXPECT_EQ(listed(), "Uncategorized* | Accounting | Billing");
    QTest::mouseClick(chevron(), Qt::LeftButton);
    EXPECT_EQ(listed(), "Uncategorized* | Accounting");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(chosen, std::nullopt);
    ASSERT_NE(picker->picker(), nullptr);

    auto *field = qobject_cast<QLineEdit *>(picker->searchField()->control());
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, u"b"_s);
    EXPECT_EQ(listed(), "Uncategorized* | Accounting | Billing");

    QTest::mouseClick(row(u"Billing"_s), Qt::LeftButton);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker->picker(), nullptr);
    EXPECT_EQ(picker->triggerLabel()->text().toStdString(), "Billing");
    EXPECT_EQ(labelColor(), OV::ink.resolved(picker));

    // The search outlives the popup, with its filtered list.
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(picker->searchField()->text().toStdString(), "b");
    EXPECT_EQ(listed(), "Uncategorized | Accounting | Billing*");

    QTest::mouseClick(row(u"Uncategorized"_s), Qt::LeftButton);
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(picker->picker(), nullptr);
    EXPECT_EQ(picker->triggerLabel()->text().toStdString(), "Uncategorized");
    EXPECT_EQ(labelColor(), OV::inkFaint.resolved(picker));
}

TEST_F(CategoryTreePickerTest, AnEmptyListDisablesTheTriggerAndAMissingIdMarksNothing)
{
    chosen = 42;
    build({});
    EXPECT_FALSE(picker->trigger()->isEnabled());
    QTest::mouseClick(picker->trigger(), Qt::LeftButton);
    EXPECT_EQ(picker->picker(), nullptr);

    picker->setCategories(categories);
    EXPECT_TRUE(picker->trigger()->isEnabled());
    // An id the list does not know reads "Uncategorized", but in ink: something is chosen.
    EXPECT_EQ(picker->triggerLabel()->text().toStdString(), "Uncategorized");
    EXPECT_EQ(labelColor(), OV::ink.resolved(picker));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(listed(), "Uncategorized | Accounting");
    EXPECT_EQ(chosen, 42);
    EXPECT_EQ(changes, 0);
}

TEST_F(CategoryTreePickerTest, ALongListScrolls)
{
    QList<TourCategory> many;
    for (int i = 1; i <= 40; ++i)
        many.append({i, u"Category %1"_s.arg(i), std::nullopt});
    build(many);
    QWidget *popup = open();
    ASSERT_NE(popup, nullptr);
    auto *scroll = popup->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->height(), 300);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}
