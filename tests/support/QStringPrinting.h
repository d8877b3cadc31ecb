#pragma once

#include <ostream>

#include <QString>

// GoogleTest prints a QString in a failure message as its text in quotes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
