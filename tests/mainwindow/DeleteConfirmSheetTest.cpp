#include "mainwindow/DeleteConfirmSheet.h"

#include "ui/FontRegistrar.h"
#include "ui/OVCheckbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

namespace {

class DeleteConfirmSheetTest : public ::testing::Test
{
protected:
    DeleteConfirmSheetTest()
    {
        FontRegistrar::registerAll();
        window.resize(600, 400);
        window.show();
    }

    // A shown sheet whose answers land in `answers`: "cancel", "confirm local" or
    // "confirm both".
    DeleteConfirmSheet *makeSheet(bool canDeleteRemote)
    {
        DeleteConfirmSheet::Callbacks callbacks;
        callbacks.onCancel = [this] { answers << QStringLiteral("cancel"); };
        callbacks.onConfirm = [this](bool alsoRemote) {
            answers << (alsoRemote ? QStringLiteral("confirm both")
                                   : QStringLiteral("confirm local"));
        };
        auto *sheet = new DeleteConfirmSheet(
            QStringLiteral("Delete this SOP?"),
            QStringLiteral("\u201CPayroll\u201D will be removed from this device."),
            canDeleteRemote, callbacks, &window);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }

    QWidget window;
    QStringList answers;
};

} // namespace

TEST_F(DeleteConfirmSheetTest, KeysAndButtonsAnswerOnceWithTheCheckboxValue)
{
    enum class Answer { returnKey, enterKey, escapeKey, deleteButton, cancelButton, closeWindow };
    const struct
    {
        const char *name;
        bool offered;
        bool tick;
        Answer answer;
        QString expected;
    } rows[] = {
        {"Return, no checkbox", false, false, Answer::returnKey, QStringLiteral("confirm local")},
        {"Return, checkbox untouched", true, false, Answer::returnKey,
         QStringLiteral("confirm local")},
        {"Return, checkbox ticked", true, true, Answer::returnKey, QStringLiteral("confirm both")},
        {"keypad Enter, checkbox ticked", true, true, Answer::enterKey,
         QStringLiteral("confirm both")},
        {"Delete, checkbox ticked", true, true, Answer::deleteButton,
         QStringLiteral("confirm both")},
        {"Escape, checkbox ticked", true, true, Answer::escapeKey, QStringLiteral("cancel")},
        {"Cancel", true, false, Answer::cancelButton, QStringLiteral("cancel")},
        {"window closed", false, false, Answer::closeWindow, QStringLiteral("cancel")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        answers.clear();
        QPointer<DeleteConfirmSheet> sheet = makeSheet(row.offered);
        EXPECT_EQ(sheet->remoteCheckbox() != nullptr, row.offered);
        EXPECT_FALSE(sheet->alsoRemote());
        if (row.tick)
            sheet->remoteCheckbox()->click();
        switch (row.answer) {
        case Answer::returnKey:
            QTest::keyClick(sheet, Qt::Key_Return);
            break;
        case Answer::enterKey:
            QTest::keyClick(sheet, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Answer::escapeKey:
            QTest::keyClick(sheet, Qt::Key_Escape);
            break;
        case Answer::deleteButton:
            sheet->deleteButton()->click();
            break;
        case Answer::cancelButton:
            sheet->cancelButton()->click();
            break;
        case Answer::closeWindow:
            sheet->close();
            break;
        }
        EXPECT_EQ(answers, QStringList{row.expected});
        EXPECT_FALSE(sheet->isVisible());
        // Closing what is already answered reports nothing more.
        sheet->close();
        sheet->reject();
        EXPECT_EQ(answers, QStringList{row.expected});
        delete sheet;
    }
}

TEST_F(DeleteConfirmSheetTest, IsAWindowModal360WideSheetThatStartsUnticked)
{
    DeleteConfirmSheet *sheet = makeSheet(true);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 360);
    EXPECT_EQ(sheet->remoteCheckbox()->text(), QStringLiteral("Also delete from Orvelo"));
    EXPECT_EQ(
        sheet->remoteCheckbox()->toolTip(),
        QStringLiteral("When on, the SOP is archived on Orvelo too. Off keeps the server copy."));
    EXPECT_EQ(sheet->deleteButton()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_GE(sheet->deleteButton()->width(), 56);
    sheet->remoteCheckbox()->click();
    EXPECT_TRUE(sheet->alsoRemote());
    sheet->cancelButton()->click();
    delete sheet;

    // A new sheet starts unticked again.
    sheet = makeSheet(true);
    EXPECT_FALSE(sheet->alsoRemote());
    delete sheet;
}

TEST_F(DeleteConfirmSheetTest, ReturnOnAFocusedCancelCancels)
{
    QPointer<DeleteConfirmSheet> sheet = makeSheet(false);
    sheet->activateWindow();
    sheet->cancelButton()->setFocus(Qt::TabFocusReason);
    if (sheet->focusWidget() != sheet->cancelButton())
        GTEST_SKIP() << "the window manager did not give the sheet the focus";
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(answers, QStringList{QStringLiteral("cancel")});
    delete sheet;
}
