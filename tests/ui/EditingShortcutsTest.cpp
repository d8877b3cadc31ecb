#include "ui/EditingShortcutPanel.h"
#include "ui/EditingShortcutWindow.h"
#include "ui/FocusableSecureField.h"
#include "ui/FocusableTextEdit.h"
#include "ui/FocusableTextField.h"
#include "ui/FocusableTextView.h"
#include "ui/StandardEditingShortcut.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A widget that performs editing actions itself, like a canvas with its own undo.
class ActionSink : public QWidget
{
public:
    explicit ActionSink(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<EditingAction> received;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == EditingActionEvent::eventType()) {
            received.append(static_cast<EditingActionEvent *>(event)->action());
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
};

void showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void setClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void setClipboardHtml(const QString &html, const QString &text)
{
    auto *data = new QMimeData;
    data->setHtml(html);
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

TEST(StandardEditingShortcut, MapsExactlyTheStandardCombinations)
{
    struct Case
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<EditingAction> action;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] = {
        {"Ctrl+X", Qt::Key_X, ctrl, EditingAction::Cut},
        {"Ctrl+C", Qt::Key_C, ctrl, EditingAction::Copy},
        {"Ctrl+V", Qt::Key_V, ctrl, EditingAction::Paste},
        {"Ctrl+A", Qt::Key_A, ctrl, EditingAction::SelectAll},
        {"Ctrl+Z", Qt::Key_Z, ctrl, EditingAction::Undo},
        {"Ctrl+Shift+Z", Qt::Key_Z, ctrlShift, EditingAction::Redo},
        {"Ctrl+Shift+V", Qt::Key_V, ctrlShift, EditingAction::PasteAsPlainText},
        {"Ctrl+Shift+C", Qt::Key_C, ctrlShift, std::nullopt},
        {"Ctrl+Shift+X", Qt::Key_X, ctrlShift, std::nullopt},
        {"Ctrl+Alt+V", Qt::Key_V, ctrl | Qt::AltModifier, std::nullopt},
        {"Ctrl+Super+C", Qt::Key_C, ctrl | Qt::MetaModifier, std::nullopt},
        {"Ctrl+keypad", Qt::Key_C, ctrl | Qt::KeypadModifier, std::nullopt},
        {"Alt+C", Qt::Key_C, Qt::AltModifier, std::nullopt},
        {"plain C", Qt::Key_C, Qt::NoModifier, std::nullopt},
        {"Ctrl+B", Qt::Key_B, ctrl, std::nullopt},
        {"Ctrl+Cyrillic es", 0x0421, ctrl, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(standardEditingAction(event), c.action);
    }
}

// In a window of the kit, a key that nothing in the window took is performed on the
// focus widget; a key that a widget or shortcut of the window handles never reaches it.
TEST(EditingShortcutWindowTest, FallsBackToTheFocusWidgetOnlyWhenNothingElseTookTheKey)
{
    const std::function<std::unique_ptr<QWidget>()> makers[] = {
        [] { return std::make_unique<EditingShortcutWindow>(); },
        [] { return std::make_unique<EditingShortcutPanel>(); },
    };
    for (const auto &make : makers) {
        const std::unique_ptr<QWidget> window = make();
        SCOPED_TRACE(window->metaObject()->className());
        auto *layout = new QVBoxLayout(window.get());
        auto *canvas = new ActionSink(window.get());
        layout->addWidget(canvas);
        showActive(window.get());
        canvas->setFocus();

        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(canvas->received, (QList<EditingAction>{EditingAction::Undo, EditingAction::Redo,
                                                          EditingAction::PasteAsPlainText}));

        int shortcutHits = 0;
        QShortcut undo(QKeySequence(Qt::CTRL | Qt::Key_Z), window.get());
        QObject::connect(&undo, &QShortcut::activated, [&] { ++shortcutHits; });
        canvas->received.clear();
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(shortcutHits, 1);
        EXPECT_TRUE(canvas->received.isEmpty());
    }
}

TEST(EditingShortcutWindowTest, PlainWindowsDoNotRoute)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *canvas = new ActionSink(&window);
    layout->addWidget(canvas);
    showActive(&window);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(canvas->received.isEmpty());
}

// The kit's inputs route every editing shortcut themselves, so they work in any window.
TEST(TextInputs, EveryEditingShortcutReachesTheFocusedInputInAnyWindow)
{
    struct Host
    {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Host hosts[] = {
        {"plain window", [] { return std::make_unique<QWidget>(); }},
        {"tool window", [] { return std::make_unique<QWidget>(nullptr, Qt::Tool); }},
        {"editing-shortcut window", [] { return std::make_unique<EditingShortcutWindow>(); }},
        {"editing-shortcut panel", [] { return std::make_unique<EditingShortcutPanel>(); }},
    };
    struct Input
    {
        const char *name;
        std::function<QWidget *(QWidget *parent)> make;
        std::function<QString(QWidget *)> text;
    };
    const Input inputs[] = {
        {"text field",
         [](QWidget *p) { return new FocusableTextField(QStringLiteral("hello world"), {}, p); },
         [](QWidget *w) { return static_cast<FocusableTextField *>(w)->text(); }},
        {"wrapping text field",
         [](QWidget *p) {
             FocusableTextFieldOptions options;
             options.wraps = true;
             return new FocusableTextField(QStringLiteral("hello world"), options, p);
         },
         [](QWidget *w) { return static_cast<FocusableTextField *>(w)->text(); }},
        {"text view",
         [](QWidget *p) { return new FocusableTextView(QStringLiteral("hello world"), {}, p); },
         [](QWidget *w) { return static_cast<FocusableTextView *>(w)->text(); }},
    };
    for (const Host &host : hosts) {
        for (const Input &input : inputs) {
            SCOPED_TRACE(std::string(input.name) + " in " + host.name);
            const std::unique_ptr<QWidget> window = host.make();
            auto *layout = new QVBoxLayout(window.get());
            QWidget *widget = input.make(window.get());
            layout->addWidget(widget);
            showActive(window.get());
            widget->setFocus();
            QWidget *control = window->focusWidget();
            ASSERT_NE(control, nullptr);

            QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
            QTest::keyClick(control, Qt::Key_X, Qt::ControlModifier);
            EXPECT_EQ(input.text(widget), QString());
            QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(input.text(widget), QStringLiteral("hello world"));
            QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(input.text(widget), QString());
            setClipboard(QStringLiteral("pasted"));
            QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(input.text(widget), QStringLiteral("pasted"));
            QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
            setClipboardHtml(QStringLiteral("<b>bold</b> text"), QStringLiteral("bold text"));
            QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(input.text(widget), QStringLiteral("bold text"));
        }
    }
}

// A shortcut of the window or application on an editing key does not take it from a
// focused input.
TEST(TextInputs, InputsKeepTheirShortcutsFromWindowShortcuts)
{
    EditingShortcutWindow window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new FocusableTextField(QStringLiteral("abc"), {}, &window);
    layout->addWidget(field);
    int stolen = 0;
    QShortcut paste(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), &window);
    QObject::connect(&paste, &QShortcut::activated, [&] { ++stolen; });
    showActive(&window);
    field->setFocus();
    setClipboard(QStringLiteral("X"));
    QTest::keyClick(field->control(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stolen, 0);
    EXPECT_EQ(field->text(), QStringLiteral("abcX"));
}

TEST(TextInputs, RichTextPastesPlainWithShiftAndReadsHtmlSafely)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new FocusableTextEdit(&window);
    edit->setAcceptRichText(true);
    layout->addWidget(edit);
    showActive(&window);
    edit->setFocus();

    setClipboardHtml(QStringLiteral("<b>bold</b> and <a href=\"javascript:alert(1)\">x</a>"),
                     QStringLiteral("bold and x"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("bold and x"));
    QTextCursor cursor(edit->document());
    cursor.setPosition(1);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);

    edit->clear();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("bold and x"));
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(edit->toPlainText().size());
    EXPECT_FALSE(cursor.charFormat().isAnchor());
}

TEST(TextInputs, SecureFieldNeverCopiesItsText)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new FocusableSecureField(QStringLiteral("secret"), {}, &window);
    layout->addWidget(field);
    showActive(&window);
    field->setFocus();
    setClipboard(QStringLiteral("before"));
    QTest::keyClick(field->control(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field->control(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(field->control(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(field->text(), QStringLiteral("secret"));
    EXPECT_EQ(static_cast<QLineEdit *>(field->control())->echoMode(), QLineEdit::Password);
}

TEST(TextInputs, ReturnSubmitsOrEndsEditing)
{
    for (bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapping" : "one line");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        int submitted = 0;
        int ended = 0;
        FocusableTextFieldOptions withSubmit;
        withSubmit.wraps = wraps;
        withSubmit.onSubmit = [&] { ++submitted; };
        withSubmit.onEndEditing = [&] { ++ended; };
        auto *submitting = new FocusableTextField(QStringLiteral("a"), withSubmit, &window);
        FocusableTextFieldOptions plain;
        plain.wraps = wraps;
        plain.onEndEditing = [&] { ++ended; };
        auto *other = new FocusableTextField(QStringLiteral("b"), plain, &window);
        layout->addWidget(submitting);
        layout->addWidget(other);
        showActive(&window);

        submitting->setFocus();
        QTest::keyClick(submitting->control(), Qt::Key_Return);
        EXPECT_EQ(submitted, 1);
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(submitting->text(), QStringLiteral("a"));
        EXPECT_TRUE(submitting->control()->hasFocus());

        // Focus leaving the field ends its editing.
        other->setFocus();
        EXPECT_EQ(ended, 1);
        // Without onSubmit, Return ends editing and inserts nothing.
        QTest::keyClick(other->control(), Qt::Key_Return);
        EXPECT_EQ(ended, 2);
        EXPECT_EQ(other->text(), QStringLiteral("b"));
        EXPECT_EQ(submitted, 1);
    }
}

TEST(TextInputs, OwnerUpdatesNeverOverwriteTyping)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window)); // takes the first focus
    auto *field = new FocusableTextField(QStringLiteral("start"), {}, &window);
    auto *view = new FocusableTextView(QStringLiteral("start"), {}, &window);
    layout->addWidget(field);
    layout->addWidget(view);
    QStringList reported;
    QObject::connect(field, &FocusableTextField::textEdited,
                     [&](const QString &text) { reported.append(text); });
    showActive(&window);

    // Not focused: the owner's value is shown, and is not reported back as an edit.
    field->setText(QStringLiteral("from owner"));
    EXPECT_EQ(field->text(), QStringLiteral("from owner"));
    EXPECT_TRUE(reported.isEmpty());

    field->setFocus();
    QTest::keyClicks(field->control(), QStringLiteral("!"));
    EXPECT_EQ(reported, QStringList{QStringLiteral("from owner!")});
    field->setText(QStringLiteral("stale"));
    EXPECT_EQ(field->text(), QStringLiteral("from owner!"));

    view->setFocus();
    view->setText(QStringLiteral("stale"));
    EXPECT_EQ(view->text(), QStringLiteral("start"));
    field->setText(QStringLiteral("fresh"));
    EXPECT_EQ(field->text(), QStringLiteral("fresh"));
}

TEST(TextInputs, WrappingFieldGrowsWithItsTextOrPlaceholder)
{
    FocusableTextFieldOptions options;
    options.wraps = true;
    options.bordered = false;
    options.placeholder = QStringLiteral("Describe this step in a few words, then press Return");
    FocusableTextField field(QString(), options);
    ASSERT_TRUE(field.hasHeightForWidth());
    const int oneLine = field.heightForWidth(2000);
    EXPECT_GT(field.heightForWidth(120), oneLine);
    field.setText(QStringLiteral("short"));
    EXPECT_EQ(field.heightForWidth(120), oneLine);
    // Offered 3 points, it measures at 1: one character a line.
    EXPECT_GE(field.heightForWidth(3), 5 * (oneLine - 2) - 5);
    EXPECT_EQ(field.heightForWidth(0), -1);

    FocusableTextField single(QString(), {});
    EXPECT_FALSE(single.hasHeightForWidth());
}

TEST(TextInputs, AutoFocusWaitsForTheEventLoop)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit(&window));
    FocusableTextFieldOptions options;
    options.autoFocus = true;
    auto *field = new FocusableTextField(QString(), options, &window);
    layout->addWidget(field);
    showActive(&window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == field->control(); }));
}

TEST(TextInputs, ClickActivatesItsWindowAndFocuses)
{
    QWidget other;
    showActive(&other);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new FocusableTextField(QString(), {}, &window);
    auto *view = new FocusableTextView(QString(), {}, &window);
    layout->addWidget(field);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(field->control(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }));
    EXPECT_EQ(window.focusWidget(), field->control());
    auto *edit = view->textEdit();
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    EXPECT_EQ(window.focusWidget(), edit);
}
