#pragma once

#include <QStringView>

// A shot id from outside (push folders, the browser extension) is accepted when it is
// not empty, has at most 64 characters (grapheme clusters), and every code point is
// a letter, a mark or a digit of any script (Unicode categories L, M, N), "-" or
// "_". So it can never hold a path separator, a dot or a control character.
//
// It is also a file stem ("<id>.plist", "<id>.png"), so it is refused when its UTF-8
// form leaves no room for the extension in a file name of 255 bytes.
bool isValidShotId(QStringView id);
