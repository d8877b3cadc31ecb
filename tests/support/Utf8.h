#pragma once

// Test text is written as UTF-8 literals; QT_NO_CAST_FROM_ASCII wants the conversion said.

#include <QString>

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}
