#include "foundation/CountedNoun.h"

QString countedNoun(qint64 count, QStringView singular, QStringView plural)
{
    QString noun;
    if (count == 1)
        noun = singular.toString();
    else if (plural.isEmpty())
        noun = singular.toString() + u's';
    else
        noun = plural.toString();
    return QString::number(count) + u' ' + noun;
}
