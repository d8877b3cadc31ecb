#pragma once

#include <optional>

#include <QString>

// Texts compare as equal when they are canonically equivalent Unicode ("é" written
// as one code point or as "e" plus a combining accent), as the server's records
// define their equality.
inline bool canonicallyEqual(const QString &a, const QString &b)
{
    return a == b ||
           a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

inline bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return canonicallyEqual(*a, *b);
}

template<typename List>
bool canonicallyEqualLists(const List &a, const List &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < qsizetype(a.size()); ++i) {
        if (!canonicallyEqual(a[i], b[i]))
            return false;
    }
    return true;
}
