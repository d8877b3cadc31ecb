#pragma once

#include <functional>

#include <QString>

// Names of the SOP files the application creates in the SOP library folder. A name is
// taken, not just looked up: two SOPs created at once never get the same file.
namespace SopFileName {

inline constexpr int maxFileNameBytes = 255;
// A SOP's file is replaced through a temporary file beside it, named after it with
// ".XXXXXX" added (QSaveFile); that name has to fit as well.
inline constexpr int temporarySuffixBytes = 7;

// The file name for an SOP name with the given counter (1: none): "/" and ":" as "-",
// trimmed, without leading dots (no hidden file, never "." or ".."), blank as
// "Untitled SOP", and cut at a character boundary so that the
// name, " <counter>", ".orvtour" and the temporary suffix fit in maxFileNameBytes
// UTF-8 bytes.
QString candidate(const QString &sopName, int counter);

// Creates an empty placeholder under the first free candidate in `directory` (which
// must exist) and returns its path. The first pack replaces the placeholder; the
// library does not list empty files. Throws FileWriteError when nothing can be created.
QString reserve(const QString &directory, const QString &sopName);

// Calls `writeNew` with successive candidates in `directory` until one call does not
// throw FileExistsError; returns the path it wrote. `writeNew` must create its file
// exclusively (writeNewFile). Its other errors pass through.
QString writeToFree(const QString &directory, const QString &sopName,
                    const std::function<void(const QString &path)> &writeNew);

} // namespace SopFileName
