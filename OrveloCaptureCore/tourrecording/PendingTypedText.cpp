#include "tourrecording/PendingTypedText.h"

#include <algorithm>
#include <utility>

#include <QTextBoundaryFinder>

namespace {

// News of a password field is applied to what was typed at most this long before it
// and to texts taken since; older marks are of no more use.
constexpr std::chrono::seconds memory{10};

template <typename T, typename Time>
void forgetOlderThan(std::vector<T> &marks, PendingTypedText::TimePoint now, Time of)
{
    std::erase_if(marks, [&](const T &mark) { return now - of(mark) > memory; });
}

} // namespace

void PendingTypedText::append(const QString &text, TimePoint at)
{
    forgetOlderThan(m_pieces, at, [](const Piece &piece) { return piece.at; });
    m_pieces.push_back({at, m_text.size()});
    m_text += text;
}

void PendingTypedText::removeLast()
{
    if (m_text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    finder.toEnd();
    m_text.truncate(std::max<qsizetype>(finder.toPreviousBoundary(), 0));
    const qsizetype size = m_text.size();
    std::erase_if(m_pieces, [size](const Piece &piece) { return piece.offset >= size; });
}

void PendingTypedText::noteFocusMove(TimePoint at)
{
    forgetOlderThan(m_focusMoves, at, [](TimePoint move) { return move; });
    m_focusMoves.push_back(at);
}

void PendingTypedText::notePasswordFocus(TimePoint at)
{
    const TimePoint since = at - focusReportDelay;
    const auto move = std::find_if(m_focusMoves.begin(), m_focusMoves.end(),
                                   [&](TimePoint moved) { return moved >= since && moved <= at; });
    const PasswordFocus focus{move != m_focusMoves.end() ? *move : since, at};
    forgetOlderThan(m_passwordFocus, at, [](const PasswordFocus &f) { return f.reported; });
    m_passwordFocus.push_back(focus);
    cut(m_text, m_pieces, focus);
}

PendingTypedText::Taken PendingTypedText::take(TimePoint at)
{
    Taken taken{std::exchange(m_text, QString()), at, std::exchange(m_pieces, {})};
    return taken;
}

QString PendingTypedText::confirmed(const Taken &taken) const
{
    QString text = taken.text;
    std::vector<Piece> pieces = taken.pieces;
    for (const PasswordFocus &focus : m_passwordFocus) {
        if (focus.reported >= taken.at)
            cut(text, pieces, focus);
    }
    return text;
}

void PendingTypedText::clear()
{
    m_text.clear();
    m_pieces.clear();
    m_focusMoves.clear();
    m_passwordFocus.clear();
}

void PendingTypedText::cut(QString &text, std::vector<Piece> &pieces, const PasswordFocus &focus)
{
    const auto first = std::find_if(pieces.begin(), pieces.end(),
                                    [&](const Piece &piece) { return piece.at > focus.moved; });
    if (first == pieces.end() || first->at > focus.reported)
        return;
    const auto last = std::find_if(first, pieces.end(),
                                   [&](const Piece &piece) { return piece.at > focus.reported; });
    const qsizetype from = std::min(first->offset, text.size());
    const qsizetype to = last == pieces.end() ? text.size() : std::min(last->offset, text.size());
    if (to > from) {
        text.remove(from, to - from);
        for (auto later = last; later != pieces.end(); ++later)
            later->offset -= to - from;
    }
    pieces.erase(first, last);
}
