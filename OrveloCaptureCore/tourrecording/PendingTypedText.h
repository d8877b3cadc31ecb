#pragma once

#include <chrono>
#include <vector>

#include <QString>

// The text typed since the last step, and what keeps the start of a password out of
// it. An application tells that a password field took the focus a moment after the
// key or click that moved the focus there; keys typed fast in that moment went into
// the password field although nothing said so when they were heard. When the news
// comes, what was typed after the first key or click shortly before it is cut out: from
// the text still pending, and from texts already taken for steps not yet handed out.
class PendingTypedText
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long before the news of a password field a key or click may have moved the
    // focus there; without one in that time, the application moved it itself.
    static constexpr std::chrono::milliseconds focusReportDelay{300};

    // Typed at `at`, starting at `offset` of the text.
    struct Piece
    {
        TimePoint at;
        qsizetype offset = 0;
    };
    // A text taken for a step, with what is needed to cut it later.
    struct Taken
    {
        QString text;
        TimePoint at;
        std::vector<Piece> pieces;
    };

    bool isEmpty() const { return m_text.isEmpty(); }
    const QString &text() const { return m_text; }

    void append(const QString &text, TimePoint at);
    // Takes back the last character (grapheme cluster).
    void removeLast();
    // A click, a shortcut or a commit key: what may move the focus.
    void noteFocusMove(TimePoint at);
    // A password field took the focus, as its application says at `at`.
    void notePasswordFocus(TimePoint at);

    // Empties the text and returns it for a step.
    Taken take(TimePoint at);
    // What stays of a taken text once news of a password field that came after it was
    // taken is applied.
    QString confirmed(const Taken &taken) const;
    void clear();

private:
    struct PasswordFocus
    {
        TimePoint moved;
        TimePoint reported;
    };
    // Removes from `text` what `pieces` typed after `focus.moved` up to `focus.reported`.
    static void cut(QString &text, std::vector<Piece> &pieces, const PasswordFocus &focus);

    QString m_text;
    std::vector<Piece> m_pieces;
    std::vector<TimePoint> m_focusMoves;
    std::vector<PasswordFocus> m_passwordFocus;
};
