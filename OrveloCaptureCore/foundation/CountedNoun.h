#pragma once

#include <QString>
#include <QStringView>

// A count as people read it: "0 steps", "1 step", "21 steps". Only exactly one takes the
// singular. `plural` is the noun's plural form when adding "s" does not make it
// ("1 entry", "2 entries").
QString countedNoun(qint64 count, QStringView singular, QStringView plural = {});
