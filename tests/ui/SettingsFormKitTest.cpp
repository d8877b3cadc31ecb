#include "ui/CapText.h"
#include "ui/FocusableTextField.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OVTextField.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"
#include "ui/SetSelect.h"
#include "ui/TokenLabel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

class SettingsFormKitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }
};

QRect geometryIn(const QWidget *widget, const QWidget *ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint()), widget->size());
}

// `over` blended at `opacity` onto `under`, as the separator is painted on the card.
QColor blended(QColor under, QColor over, qreal opacity)
{
    const auto mix = [&](int a, int b) { return int(a * (1 - opacity) + b * opacity + 0.5); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// Picks item `index` the way a user does: opens the pop-up, moves to the item and takes
// it with Return. Keys, not the pointer, so the session's pointer and a busy machine's
// late pop-up cannot make the pick miss.
void pick(SetSelect &select, int index)
{
    select.showPopup();
    QAbstractItemView *list = select.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    list->setCurrentIndex(list->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }));
}

} // namespace

TEST_F(SettingsFormKitTest, SectionCaptionCardAndTheSeparatorOfEveryRow)
{
    struct Case
    {
        const char *name;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {"no title", std::nullopt},
        {"title", QStringLiteral("Capture")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *section = new SetSection(c.title, &window);
        auto *first = new SetRow(QStringLiteral("First:"), std::nullopt,
                                 new QLabel(QStringLiteral("one")), section->card());
        auto *last = new SetRow(QStringLiteral("Last:"), QStringLiteral("A hint"),
                                new QLabel(QStringLiteral("two")), section->card());
        section->addRow(first);
        section->addRow(last);
        layout->addWidget(section);
        layout->addStretch(1);
        window.resize(500, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const QRect card = section->card()->geometry();
        if (c.title) {
            ASSERT_NE(section->caption(), nullptr);
            EXPECT_EQ(section->caption()->text(), QStringLiteral("CAPTURE"));
            EXPECT_EQ(section->caption()->y(), 0);
            EXPECT_EQ(card.top(),
                      section->caption()->geometry().bottom() + 1 + SetSection::captionGap);
        } else {
            EXPECT_EQ(section->caption(), nullptr);
            EXPECT_EQ(section->findChild<CapText *>(), nullptr);
            EXPECT_EQ(card.top(), 0);
        }
        EXPECT_EQ(section->height(), card.bottom() + 1 + SetSection::gapBelow);

        // Rows fill the card inside its insets; the last ends 4 above the card's bottom.
        EXPECT_EQ(first->geometry(), QRect(12, 4, card.width() - 24, first->height()));
        EXPECT_EQ(last->y(), first->geometry().bottom() + 1);
        EXPECT_EQ(last->geometry().bottom() + 1, card.height() - 4);

        const QImage image = section->card()->grab().toImage();
        const QColor separator = blended(OV::surface.light(), OV::lineSoft.light(), 0.5);
        for (const SetRow *row : {first, last}) {
            const int y = row->geometry().bottom();
            EXPECT_TRUE(near(image.pixelColor(card.width() / 2, y), separator))
                << image.pixelColor(card.width() / 2, y).name().toStdString();
            EXPECT_TRUE(near(image.pixelColor(card.width() / 2, y - 1), OV::surface.light()));
        }
    }
}

TEST_F(SettingsFormKitTest, RowColumnsHoldWhateverTheLabelControlAndHint)
{
    enum class Control { text, field, select };
    struct Case
    {
        const char *name;
        QString label;
        Control control;
        std::optional<QString> hint;
    };
    const QString longLabel =
        QStringLiteral("A label far longer than its column could ever hold on one line:");
    const Case cases[] = {
        {"short label, text, no hint", QStringLiteral("Save:"), Control::text, std::nullopt},
        {"long label, field, hint", longLabel, Control::field,
         QStringLiteral("Used when nothing else is chosen")},
        {"short label, select, empty hint", QStringLiteral("Format:"), Control::select, QString()},
        {"long label, text, empty hint", longLabel, Control::text, QString()},
    };
    QString stored;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *control = nullptr;
        switch (c.control) {
        case Control::text:
            control = new QLabel(QStringLiteral("Plain text"));
            break;
        case Control::field:
            control = new OVTextField(QString(), QStringLiteral("Folder"));
            break;
        case Control::select:
            control = new SetSelect(
                {{QStringLiteral("a"), QStringLiteral("Option A")}}, [&] { return stored; },
                [&](const QString &v) { stored = v; });
            break;
        }
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *rowWidget = new SetRow(c.label, c.hint, control, &window);
        SetRow &row = *rowWidget;
        layout->addWidget(rowWidget);
        layout->addStretch(1);
        window.resize(700, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        EXPECT_EQ(row.label()->geometry().left(), 0);
        EXPECT_EQ(row.label()->width(), SetRow::labelColumnWidth);
        EXPECT_EQ(geometryIn(control, &row).left(), SetRow::hintIndent);
        switch (c.control) {
        case Control::text:
            EXPECT_EQ(control->width(), control->sizeHint().width());
            break;
        case Control::field: // the remaining width
            EXPECT_EQ(control->width(), row.width() - SetRow::hintIndent);
            break;
        case Control::select: // capped, however wide the row
            // A combo box sized to its contents asks for a new layout once its font and
            // items have settled, which a loaded machine may deliver after the exposure.
            (void)QTest::qWaitFor([&] { return control->width() == SetSelect::maxWidth; }, 5000);
            EXPECT_EQ(control->width(), SetSelect::maxWidth)
                << "row " << row.width() << " wide in a window " << window.width() << "x"
                << window.height() << ", hint " << control->sizeHint().width();
            break;
        }

        const int lineBottom =
            std::max(row.label()->geometry().bottom(), geometryIn(control, &row).bottom());
        if (c.hint) {
            ASSERT_NE(row.hint(), nullptr);
            EXPECT_TRUE(row.hint()->isVisible());
            EXPECT_EQ(row.hint()->text(), *c.hint);
            EXPECT_EQ(row.hint()->x(), SetRow::hintIndent);
            EXPECT_GT(row.hint()->height(), 0);
            EXPECT_EQ(row.hint()->y(), lineBottom + 1 + SetRow::lineSpacing);
            EXPECT_EQ(row.height(), row.hint()->geometry().bottom() + 1 + SetRow::verticalPadding);
        } else {
            EXPECT_EQ(row.hint(), nullptr);
            EXPECT_EQ(row.findChild<QLabel *>(QStringLiteral("rowHint")), nullptr);
            EXPECT_EQ(row.height(), lineBottom + 1 + SetRow::verticalPadding);
        }
    }
}

TEST_F(SettingsFormKitTest, SelectShowsOnlyAKnownValueAndOnlyTheUserWrites)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QString stored = QStringLiteral("tiff");
    QStringList writes;
    auto *select = new SetSelect(
        {{QStringLiteral("png"), QStringLiteral("PNG")},
         {QStringLiteral("jpg"), QStringLiteral("JPEG")}},
        [&] { return stored; },
        [&](const QString &value) {
            writes.append(value);
            stored = value;
        },
        &window);
    layout->addWidget(select);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // An unknown value: nothing shown, nothing written, also after a refresh.
    EXPECT_EQ(select->count(), 2);
    EXPECT_EQ(select->currentIndex(), -1);
    EXPECT_TRUE(select->currentText().isEmpty());
    select->refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(select->currentIndex(), -1);
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(stored, QStringLiteral("tiff"));

    pick(*select, 1);
    EXPECT_EQ(writes, QStringList{QStringLiteral("jpg")});
    EXPECT_EQ(select->currentText(), QStringLiteral("JPEG"));

    // A change made elsewhere shows on refresh and writes nothing back.
    stored = QStringLiteral("png");
    select->refresh();
    EXPECT_EQ(select->currentText(), QStringLiteral("PNG"));
    stored = QStringLiteral("gif");
    select->refresh();
    EXPECT_EQ(select->currentIndex(), -1);
    EXPECT_EQ(writes.size(), 1);
}

TEST_F(SettingsFormKitTest, SelectConvertsThroughItsBindingAndShowsWhatWasStored)
{
    // An integer setting: the select speaks text, the store keeps a number and raises
    // anything under its minimum.
    int storedMB = 0;
    QList<int> writes;
    SetSelect select(
        {{QStringLiteral("50"), QStringLiteral("50 MB")},
         {QStringLiteral("512"), QStringLiteral("512 MB")},
         {QStringLiteral("10240"), QStringLiteral("10 GB")}},
        [&] { return QString::number(storedMB); },
        [&](const QString &value) {
            writes.append(value.toInt());
            storedMB = std::max(100, value.toInt());
        });
    select.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
    EXPECT_EQ(select.currentIndex(), -1);

    pick(select, 2);
    EXPECT_EQ(storedMB, 10240);
    EXPECT_EQ(select.currentText(), QStringLiteral("10 GB"));

    // The store refused 50: the select shows the stored 100, which is no option.
    pick(select, 0);
    EXPECT_EQ(writes, (QList<int>{10240, 50}));
    EXPECT_EQ(storedMB, 100);
    EXPECT_EQ(select.currentIndex(), -1);
}

TEST_F(SettingsFormKitTest, SelectWithoutOptionsHasNoItemsAndLeavesTheValue)
{
    QString stored = QStringLiteral("kept");
    int writes = 0;
    SetSelect select(
        {}, [&] { return stored; }, [&](const QString &) { ++writes; });
    select.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
    select.setFocus();
    QTest::keyClick(&select, Qt::Key_Down);
    select.refresh();
    EXPECT_EQ(select.count(), 0);
    EXPECT_EQ(select.currentIndex(), -1);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(stored, QStringLiteral("kept"));
}

TEST_F(SettingsFormKitTest, TextFieldEditsReachTheOwnerAndReturnSubmitsOncePerPress)
{
    for (bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapping" : "single line");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QString bound = QStringLiteral("ab");
        int submits = 0;
        auto *field = new OVTextField(
            bound, QStringLiteral("Name"), wraps, [&] { ++submits; }, &window);
        QObject::connect(field, &OVTextField::textEdited,
                         [&](const QString &text) { bound = text; });
        layout->addWidget(field);
        window.resize(400, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
        EXPECT_GE(field->field()->height(), OVTextField::minimumFieldHeight);
        EXPECT_EQ(field->field()->geometry().topLeft(),
                  QPoint(OVTextField::horizontalPadding, OVTextField::verticalPadding));

        QWidget *control = field->field()->control();
        control->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }));
        QTest::keyClick(control, Qt::Key_End);
        QTest::keyClicks(control, QStringLiteral("cd"));
        EXPECT_EQ(bound, QStringLiteral("abcd"));

        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(submits, 1);
        // A held Return repeats its press: still the one submit, and no line break.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(control, &repeat);
        QApplication::sendEvent(control, &repeat);
        EXPECT_EQ(submits, 1);
        QTest::keyClick(control, Qt::Key_Enter);
        EXPECT_EQ(submits, 2);
        EXPECT_EQ(field->text(), QStringLiteral("abcd"));
        EXPECT_EQ(bound, QStringLiteral("abcd"));
    }
}
