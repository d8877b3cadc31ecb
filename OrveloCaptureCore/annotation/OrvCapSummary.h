#pragma once

#include <QString>

#include <optional>

// What a list of documents needs of an ".orvcap" file, read without its base image:
// only the file's trailer, its root dictionary, "version" and "annotations" are read
// from disk, so a document of any size costs a few small reads.
struct OrvCapSummary
{
    qint64 version = 0;
    // Marks other than a crop.
    bool hasMarks = false;

    // The summary of a binary document, its annotations checked as a full load checks
    // them. Absent when the file is not a binary property list (an XML one is read
    // whole by AnnotationDocument::loadOrvCap). Throws OrvCapIOError when the file
    // cannot be read, is too large, damaged or of a newer version. The base image is
    // neither read nor checked: a broken picture in a sound file passes.
    static std::optional<OrvCapSummary> read(const QString &path);
};
