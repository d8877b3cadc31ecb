#include "ui/RichTextController.h"

#include "ui/FocusableTextEdit.h"
#include "ui/RichTextFormat.h"

#include <gtest/gtest.h>
#include <memory>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace {

// A rich text view bound to a controller, loaded from a fragment.
class Editor
{
public:
    explicit Editor(const QString &fragment)
    {
        edit.adoptDocument(RichTextController::htmlToAttributed(fragment).release());
        controller.bind(&edit);
    }

    void select(int from, int to)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }
    void selectAll() { select(0, int(edit.toPlainText().size())); }
    void caretAt(int position) { select(position, position); }

    QTextCharFormat formatAt(int position) const
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    QTextBlock block(int n) const { return edit.document()->findBlockByNumber(n); }
    QString html() const { return controller.currentHTML(); }

    FocusableTextEdit edit;
    RichTextController controller;
};

} // namespace

TEST(RichTextController, ToggleSemantics)
{
    using Op = std::function<void(RichTextController &)>;
    const Op bold = [](RichTextController &c) { c.toggleTrait(RichTextController::Trait::Bold); };
    const Op italic = [](RichTextController &c) {
        c.toggleTrait(RichTextController::Trait::Italic);
    };
    const Op underline = [](RichTextController &c) { c.toggleUnderline(); };
    const Op heading = [](RichTextController &c) { c.toggleHeading(); };
    const Op bullets = [](RichTextController &c) { c.toggleList(false); };
    const Op numbers = [](RichTextController &c) { c.toggleList(true); };
    const Op quote = [](RichTextController &c) { c.toggleQuote(); };
    const Op clear = [](RichTextController &c) { c.clearFormatting(); };

    struct Case
    {
        const char *name;
        const char *before;
        int from;
        int to;
        Op op;
        const char *after;
    };
    const Case cases[] = {
        {"bold on regular", "<p>abcd</p>", 1, 3, bold, "<p>a<b>bc</b>d</p>"},
        {"bold flips each run of a half-bold selection", "<p>ab<b>cd</b></p>", 0, 4, bold,
         "<p><b>ab</b>cd</p>"},
        {"bold on all-bold", "<p><b>abcd</b></p>", 0, 4, bold, "abcd"},
        {"italic inside bold", "<p><b>abcd</b></p>", 1, 3, italic, "<p><b>a<i>bc</i>d</b></p>"},
        {"underline on a partly underlined selection", "<p>a<u>b</u>c</p>", 0, 3, underline,
         "<p><u>abc</u></p>"},
        {"underline on an underlined selection", "<p><u>abc</u></p>", 0, 3, underline, "abc"},
        {"heading on body text", "<p>Title</p><p>body</p>", 1, 2, heading,
         "<h2>Title</h2>\n<p>body</p>"},
        {"heading on a heading", "<h2>Title</h2><p>body</p>", 0, 0, heading, "Title\nbody"},
        {"heading across two paragraphs", "<p>one</p><p>two</p><p>three</p>", 1, 5, heading,
         "<h2>one</h2>\n<h2>two</h2>\n<p>three</p>"},
        {"heading drops italic", "<p><i>Title</i></p>", 0, 5, heading, "<h2>Title</h2>"},
        {"bullets flip per paragraph", "<ul><li>one</li></ul><p>two</p>", 0, 5, bullets,
         "<p>one</p>\n<ul>\n<li>two</li>\n</ul>"},
        {"numbers on bullets remove the list", "<ul><li>one</li></ul>", 0, 0, numbers, "one"},
        {"numbers over two paragraphs make one list", "<p>one</p><p>two</p>", 0, 6, numbers,
         "<ol>\n<li>one</li>\n<li>two</li>\n</ol>"},
        {"a selection ending at a paragraph start stops before it", "<p>one</p><p>two</p>", 0, 4,
         bullets, "<ul>\n<li>one</li>\n</ul>\n<p>two</p>"},
        {"quote indents and italicises", "<p>said</p>", 0, 4, quote,
         "<blockquote>\n<p><i>said</i></p>\n</blockquote>"},
        {"quote again", "<blockquote><p><i>said</i></p></blockquote>", 0, 4, quote, "said"},
        {"quote keeps a list", "<ul><li>item</li></ul>", 0, 4, quote,
         "<blockquote>\n<ul>\n<li><i>item</i></li>\n</ul>\n</blockquote>"},
        {"list clears a quote", "<blockquote><p>q</p></blockquote>", 0, 1, bullets,
         "<ul>\n<li>q</li>\n</ul>"},
        {"clear formatting of a selection", "<p><b>ab</b><a href=\"https://a.org\">cd</a></p>", 1,
         3, clear, "<p><b>a</b>bc<a href=\"https://a.org\">d</a></p>"},
        {"clear formatting with a caret resets everything",
         "<h2>Head</h2><ul><li><b>x</b></li></ul><blockquote><p>q</p></blockquote>", 0, 0, clear,
         "Head\nx\nq"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(QString::fromUtf8(c.before));
        editor.select(c.from, c.to);
        c.op(editor.controller);
        EXPECT_EQ(editor.html().toStdString(), c.after);
    }
}

TEST(RichTextController, HeadingThresholdIs15Points)
{
    Editor editor(QStringLiteral("<p>ab</p><p>cd</p>"));
    QTextCursor cursor(editor.edit.document());
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    cursor.setCharFormat(RichTextFormat::fontFormat(15, false, true));
    cursor.setPosition(3);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    cursor.setCharFormat(RichTextFormat::fontFormat(16, false, true));

    editor.select(0, 5);
    editor.controller.toggleHeading();
    const QTextCharFormat was15 = editor.formatAt(0);
    EXPECT_DOUBLE_EQ(RichTextFormat::designSize(was15), 18);
    EXPECT_TRUE(RichTextFormat::isBold(was15));
    EXPECT_FALSE(RichTextFormat::isItalic(was15));
    const QTextCharFormat was16 = editor.formatAt(3);
    EXPECT_DOUBLE_EQ(RichTextFormat::designSize(was16), 13);
    EXPECT_FALSE(RichTextFormat::isBold(was16));
    EXPECT_FALSE(RichTextFormat::isItalic(was16));
}

TEST(RichTextController, CaretOnlyChangesTheTypingFormat)
{
    Editor editor(QStringLiteral("plain"));
    QSignalSpy changes(&editor.edit, &QTextEdit::textChanged);
    editor.caretAt(5);
    editor.controller.toggleTrait(RichTextController::Trait::Bold);
    editor.controller.toggleUnderline();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(editor.html(), QStringLiteral("plain"));
    editor.edit.insertPlainText(QStringLiteral("X"));
    EXPECT_EQ(editor.html(), QStringLiteral("<p>plain<b><u>X</u></b></p>"));
}

TEST(RichTextController, EveryChangeIsReportedOnce)
{
    Editor editor(QStringLiteral("<p>one</p><p>two</p>"));
    QSignalSpy changes(&editor.edit, &QTextEdit::textChanged);
    editor.select(0, 7);
    editor.controller.toggleTrait(RichTextController::Trait::Bold);
    EXPECT_EQ(changes.count(), 1);
    // A quote from a caret changes the paragraph, so the owner hears of it.
    editor.caretAt(1);
    editor.controller.toggleQuote();
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(RichTextFormat::isQuoted(editor.block(0).blockFormat()));
    EXPECT_TRUE(editor.edit.currentCharFormat().fontItalic());
    EXPECT_TRUE(editor.html().startsWith(QStringLiteral("<blockquote>")));
}

TEST(RichTextController, ParagraphOperationsNeedAParagraph)
{
    Editor editor(QStringLiteral("<p>text</p>"));
    editor.edit.moveCursor(QTextCursor::End);
    editor.edit.insertPlainText(QStringLiteral("\n"));
    const QString before = editor.html();
    QSignalSpy changes(&editor.edit, &QTextEdit::textChanged);
    editor.controller.toggleHeading();
    editor.controller.toggleList(false);
    editor.controller.toggleQuote();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(editor.html(), before);

    Editor empty{QString()};
    empty.controller.toggleList(true);
    empty.controller.toggleHeading();
    EXPECT_EQ(empty.html(), QString());
}

TEST(RichTextController, LinksAskForAnAllowedAddress)
{
    struct Case
    {
        const char *name;
        std::optional<QString> answer;
        const char *expected;
    };
    const Case cases[] = {
        {"web address, trimmed", QStringLiteral("  https://example.org/a?b=1&c=2\t"),
         "<p>see <a href=\"https://example.org/a?b=1&amp;c=2\">this</a></p>"},
        {"mail address", QStringLiteral("mailto:team@example.org"),
         "<p>see <a href=\"mailto:team@example.org\">this</a></p>"},
        {"cancelled", std::nullopt, "see this"},
        {"only spaces", QStringLiteral("   "), "see this"},
        {"the untouched default", QStringLiteral("https://"), "see this"},
        {"script", QStringLiteral("javascript:alert(1)"), "see this"},
        {"local file", QStringLiteral("file:///etc/passwd"), "see this"},
        {"no scheme", QStringLiteral("example.org"), "see this"},
        {"line break inside", QStringLiteral("https://exa\nmple.org"), "see this"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(QStringLiteral("see this"));
        int prompts = 0;
        editor.controller.setLinkPrompt([&](QWidget *) {
            ++prompts;
            return c.answer;
        });
        editor.select(4, 8);
        editor.controller.addLink();
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(editor.html().toStdString(), c.expected);
    }

    Editor caret(QStringLiteral("see this"));
    int prompts = 0;
    caret.controller.setLinkPrompt([&](QWidget *) {
        ++prompts;
        return std::optional<QString>(QStringLiteral("https://example.org"));
    });
    caret.caretAt(2);
    caret.controller.addLink();
    EXPECT_EQ(prompts, 0);
}

TEST(RichTextController, WithoutAViewNothingHappens)
{
    RichTextController controller;
    controller.toggleTrait(RichTextController::Trait::Bold);
    controller.toggleList(true);
    controller.addLink();
    controller.clearFormatting();
    EXPECT_EQ(controller.currentHTML(), QString());

    auto edit = std::make_unique<FocusableTextEdit>();
    edit->setPlainText(QStringLiteral("gone soon"));
    controller.bind(edit.get());
    EXPECT_EQ(controller.currentHTML(), QStringLiteral("gone soon"));
    edit.reset();
    EXPECT_EQ(controller.currentHTML(), QString());
    controller.toggleHeading();
}
