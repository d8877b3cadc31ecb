#include "tourrecording/PendingTypedText.h"

#include "support/Utf8.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

// Time lines of keys, clicks and the news of a password field, in milliseconds, and
// what stays of the typed text.

namespace {

using namespace std::chrono_literals;

PendingTypedText::TimePoint at(int ms)
{
    return PendingTypedText::TimePoint{} + 1h + std::chrono::milliseconds(ms);
}

// Types each character of `text` `every` milliseconds from `from`.
void type(PendingTypedText &pending, const char *text, int from, int every = 10)
{
    const QString characters = s(text);
    for (qsizetype i = 0; i < characters.size(); ++i)
        pending.append(characters.mid(i, 1), at(from + int(i) * every));
}

struct Outcome
{
    QString pending;
    // What stays of each text taken for a step, in the order taken.
    std::vector<QString> steps;
};

} // namespace

TEST(PendingTypedText, PasswordTypedBeforeItsFieldWasKnownIsCut)
{
    struct Row
    {
        const char *name;
        std::function<Outcome(PendingTypedText &)> run;
        Outcome expected;
    };
    const Row rows[] = {
        {"news before the commit key: the pending text loses the password",
         [](PendingTypedText &p) {
             type(p, "user", 0);
             p.noteFocusMove(at(40)); // Tab
             const auto user = p.take(at(40));
             type(p, "secret", 50);
             p.notePasswordFocus(at(105));
             return Outcome{p.text(), {p.confirmed(user)}};
         },
         {s(""), {s("user")}}},
        {"news after the commit key: the step taken meanwhile loses it",
         [](PendingTypedText &p) {
             type(p, "user", 0);
             p.noteFocusMove(at(40));
             const auto user = p.take(at(40));
             type(p, "secret", 50);
             p.noteFocusMove(at(110)); // Return
             const auto secret = p.take(at(110));
             p.notePasswordFocus(at(115));
             return Outcome{p.text(), {p.confirmed(user), p.confirmed(secret)}};
         },
         {s(""), {s("user"), s("")}}},
        {"only what followed the move: earlier text in the same run stays",
         [](PendingTypedText &p) {
             type(p, "name", 0, 100);
             p.noteFocusMove(at(380)); // a click into the password field
             type(p, "pw", 390);
             p.notePasswordFocus(at(420));
             return Outcome{p.text(), {}};
         },
         {s("name"), {}}},
        {"the application moved the focus itself: the last moment is cut",
         [](PendingTypedText &p) {
             type(p, "abc", 0, 450);
             p.notePasswordFocus(at(1000));
             return Outcome{p.text(), {}};
         },
         {s("ab"), {}}},
        {"a move long before the news is not its cause",
         [](PendingTypedText &p) {
             p.noteFocusMove(at(0));
             type(p, "ab", 100, 500);
             p.notePasswordFocus(at(800));
             return Outcome{p.text(), {}};
         },
         {s("a"), {}}},
        {"typed after the news stays (the focus had left the field again)",
         [](PendingTypedText &p) {
             p.noteFocusMove(at(40));
             type(p, "pw", 50);
             p.notePasswordFocus(at(80));
             type(p, "ok", 90);
             return Outcome{p.text(), {}};
         },
         {s("ok"), {}}},
        {"a password taken back with BackSpace is cut no further",
         [](PendingTypedText &p) {
             type(p, "ab", 0);
             p.noteFocusMove(at(50));
             type(p, "c", 60);
             p.removeLast();
             type(p, "d", 70);
             p.notePasswordFocus(at(90));
             return Outcome{p.text(), {}};
         },
         {s("ab"), {}}},
        {"news older than a take leaves it whole",
         [](PendingTypedText &p) {
             p.noteFocusMove(at(40));
             p.notePasswordFocus(at(60));
             type(p, "later", 500);
             const auto later = p.take(at(600));
             return Outcome{p.text(), {p.confirmed(later)}};
         },
         {s(""), {s("later")}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PendingTypedText pending;
        const Outcome outcome = row.run(pending);
        EXPECT_EQ(outcome.pending, row.expected.pending);
        EXPECT_EQ(outcome.steps, row.expected.steps);
    }
}

TEST(PendingTypedText, BackSpaceTakesBackWholeCharacters)
{
    PendingTypedText pending;
    pending.append(s("ab"), at(0));
    pending.append(s("e\u0301"), at(10)); // e and a combining accent: one character
    pending.append(s("🇫🇷"), at(20));
    pending.removeLast();
    EXPECT_EQ(pending.text(), s("abe\u0301"));
    pending.removeLast();
    EXPECT_EQ(pending.text(), s("ab"));
    pending.removeLast();
    pending.removeLast();
    pending.removeLast();
    EXPECT_TRUE(pending.isEmpty());
}
