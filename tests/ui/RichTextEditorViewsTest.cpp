#include "ui/FocusableTextEdit.h"
#include "ui/FontRegistrar.h"
#include "ui/InlineRichTextEditor.h"
#include "ui/LinkPromptDialog.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/RTERequestHost.h"
#include "ui/RichTextArea.h"
#include "ui/RichTextController.h"
#include "ui/RichTextEditorPanel.h"
#include "ui/RichTextToolbar.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class EditorViewsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }
    // As at launch: the application draws in its light palette until told otherwise.
    void SetUp() override { setApplicationAppearance(Appearance::Light); }
    void TearDown() override { setApplicationAppearance(Appearance::Light); }

    void showActive(QWidget *window)
    {
        window->resize(480, 420);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

} // namespace

TEST_F(EditorViewsTest, InlineEditorGrowsWithinItsBoundsAndReportsEveryChange)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QStringList changes;
    int closes = 0;
    auto *editor = new InlineRichTextEditor(
        QStringLiteral("Description"), QString(),
        [&](const QString &html) { changes.append(html); }, [&] { ++closes; }, &window);
    layout->addWidget(editor);
    layout->addStretch(1);
    showActive(&window);

    // Shown: it takes focus and reports its first height, at least 30.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.focusWidget() == editor->textArea()->textView(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->areaHeight() > 30; }));
    EXPECT_LT(editor->areaHeight(), 60);
    EXPECT_EQ(editor->textArea()->height(), int(std::ceil(editor->areaHeight())));

    QTest::keyClicks(editor->textArea()->textView(), QStringLiteral("Hi"));
    EXPECT_EQ(changes.last(), QStringLiteral("Hi"));
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(editor->textArea()->textView(), Qt::Key_Return);
    // Many lines stop at 180 points; the text scrolls from there.
    EXPECT_EQ(editor->areaHeight(), 180);
    EXPECT_EQ(editor->textArea()->height(), 180);

    // Ctrl+B is what the Bold button's help promises.
    QTest::keyClick(editor->textArea()->textView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor->textArea()->textView(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(changes.last().contains(QStringLiteral("<b>Hi</b>")))
        << changes.last().toStdString();

    const qsizetype reported = changes.size();
    QTest::keyClick(editor->textArea()->textView(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(changes.size(), reported);
}

TEST_F(EditorViewsTest, ToolbarButtonsActOnTheSelectionWithoutTakingFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QString last;
    auto *editor = new InlineRichTextEditor(
        QStringLiteral("Steps"), QStringLiteral("<p>one</p><p>two</p>"),
        [&](const QString &html) { last = html; }, [] {}, &window);
    layout->addWidget(editor);
    showActive(&window);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window.focusWidget() == editor->textArea()->textView(); }));

    const QStringList helps = {
        QStringLiteral("Bold (Ctrl+B)"),
        QStringLiteral("Italic (Ctrl+I)"),
        QStringLiteral("Underline"),
        QStringLiteral("Heading"),
        QStringLiteral("Bulleted list"),
        QStringLiteral("Numbered list"),
        QStringLiteral("Quote"),
        QStringLiteral("Link"),
        QStringLiteral("Clear formatting"),
    };
    QStringList shown;
    for (QAbstractButton *button : editor->toolbar()->buttons())
        shown.append(button->toolTip());
    EXPECT_EQ(shown, helps);

    editor->textArea()->textView()->selectAll();
    QTest::mouseClick(editor->toolbar()->button(QStringLiteral("Numbered list")), Qt::LeftButton);
    EXPECT_EQ(last, QStringLiteral("<ol>\n<li>one</li>\n<li>two</li>\n</ol>"));
    QTest::mouseClick(editor->toolbar()->button(QStringLiteral("Bold (Ctrl+B)")), Qt::LeftButton);
    EXPECT_EQ(last, QStringLiteral("<ol>\n<li><b>one</b></li>\n<li><b>two</b></li>\n</ol>"));
    EXPECT_EQ(window.focusWidget(), editor->textArea()->textView());
    QTest::mouseClick(editor->toolbar()->button(QStringLiteral("Clear formatting")),
                      Qt::LeftButton);
    EXPECT_EQ(last, QStringLiteral("one\ntwo"));
}

TEST_F(EditorViewsTest, TextIsLoadedOnceAndFollowsTheAppearance)
{
    RichTextController controller;
    RichTextAreaOptions options;
    options.initialHTML = QStringLiteral("<p><b>first</b></p>");
    RichTextArea area(controller, options);
    EXPECT_EQ(area.textView()->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(controller.textView(), area.textView());
    EXPECT_EQ(area.textView()->palette().color(QPalette::Text), OV::ink.light());
    setApplicationAppearance(Appearance::Dark);
    EXPECT_EQ(area.textView()->palette().color(QPalette::Text), OV::ink.dark());
}

TEST_F(EditorViewsTest, PanelHandsOverTheFragmentOnlyOnSave)
{
    QWidget window;
    QStringList saved;
    int cancels = 0;
    auto *panel = new RichTextEditorPanel(
        QStringLiteral("Activity"), QStringLiteral("<p>unformatted</p>"),
        [&](const QString &html) { saved.append(html); }, [&] { ++cancels; }, &window);
    showActive(&window);
    EXPECT_EQ(panel->width(), RichTextEditorPanel::panelWidth);
    EXPECT_EQ(panel->textArea()->height(), 200);
    EXPECT_EQ(panel->saveButton()->buttonStyle(),
              (OVButtonStyle{OVButtonKind::primary, true, false}));
    EXPECT_EQ(panel->cancelButton()->buttonStyle(),
              (OVButtonStyle{OVButtonKind::normal, true, false}));

    // Unedited, Save hands over the fragment of the loaded text: here plain text.
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved, QStringList{QStringLiteral("unformatted")});

    panel->textArea()->textView()->setFocus();
    QTest::keyClicks(panel->textArea()->textView(), QStringLiteral(" more"));
    EXPECT_EQ(saved.size(), 1);
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    QTest::keyClick(panel->textArea()->textView(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(EditorViewsTest, PanelDragsFromWhereItWasLeft)
{
    QWidget window;
    auto *panel = new RichTextEditorPanel(
        QStringLiteral("Drag"), QString(), [](const QString &) {}, [] {}, &window);
    panel->move(40, 10);
    showActive(&window);
    QWidget *header = panel->header();
    const QPoint grab = header->rect().center();

    // Less than 10 points is not yet a drag.
    QTest::mousePress(header, Qt::LeftButton, {}, grab);
    QTest::mouseMove(header, grab + QPoint(5, 0));
    EXPECT_EQ(panel->pos(), QPoint(40, 10));
    QTest::mouseMove(header, grab + QPoint(30, 20));
    EXPECT_EQ(panel->pos(), QPoint(70, 30));
    QTest::mouseRelease(header, Qt::LeftButton, {}, grab + QPoint(30, 20));
    EXPECT_EQ(panel->offset(), QPointF(30, 20));

    const QPoint again = header->rect().center();
    QTest::mousePress(header, Qt::LeftButton, {}, again);
    QTest::mouseMove(header, again + QPoint(0, 15));
    QTest::mouseRelease(header, Qt::LeftButton, {}, again + QPoint(0, 15));
    EXPECT_EQ(panel->pos(), QPoint(70, 45));
    EXPECT_EQ(panel->offset(), QPointF(30, 35));
}

TEST_F(EditorViewsTest, RequestHostShowsReplacesAndClearsThePanel)
{
    QWidget content;
    content.resize(600, 500);
    RTERequestHost host(&content);
    QStringList saved;
    showActive(&content);

    RTERequest first;
    first.html = QStringLiteral("<p><b>first</b></p>");
    first.title = QStringLiteral("Edit");
    first.onSave = [&](const QString &html) { saved.append(QStringLiteral("1:") + html); };
    host.setRequest(first);
    QPointer<RichTextEditorPanel> firstPanel = host.panel();
    ASSERT_TRUE(firstPanel);
    EXPECT_EQ(firstPanel->textArea()->textView()->toPlainText(), QStringLiteral("first"));

    RTERequest second;
    second.html = QStringLiteral("second");
    second.onSave = [&](const QString &html) { saved.append(QStringLiteral("2:") + html); };
    ASSERT_NE(second.id, first.id);
    host.setRequest(second);
    ASSERT_NE(host.panel(), nullptr);
    EXPECT_NE(host.panel(), firstPanel.data());
    EXPECT_EQ(host.panel()->textArea()->textView()->toPlainText(), QStringLiteral("second"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !firstPanel; }));

    QTest::mouseClick(host.panel()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saved, QStringList{QStringLiteral("2:second")});
    EXPECT_FALSE(host.request().has_value());
    EXPECT_EQ(host.panel(), nullptr);

    host.setRequest(first);
    QTest::mouseClick(host.panel()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(host.request().has_value());
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(EditorViewsTest, LinkPromptReturnsTheEntryOrNothing)
{
    const auto answer = [](bool accept, const QString &entry) {
        QTimer::singleShot(0, [accept, entry] {
            auto *dialog = qobject_cast<LinkPromptDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->entry()->text(), QStringLiteral("https://"));
            EXPECT_EQ(dialog->entry()->placeholderText(), QStringLiteral("https://…"));
            dialog->entry()->setText(entry);
            accept ? dialog->accept() : dialog->reject();
        });
        return LinkPromptDialog::ask(nullptr);
    };
    EXPECT_EQ(answer(true, QStringLiteral("https://example.org")),
              QStringLiteral("https://example.org"));
    EXPECT_EQ(answer(false, QStringLiteral("https://example.org")), std::nullopt);
}
