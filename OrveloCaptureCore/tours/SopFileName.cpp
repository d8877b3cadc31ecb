#include "tours/SopFileName.h"

#include "foundation/AtomicFile.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

namespace {

const QString extension = QStringLiteral(".orvtour");

// The longest start of `text` that ends on a grapheme boundary and is at most
// `maxBytes` long in UTF-8.
QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype fitting = 0;
    qsizetype bytes = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype next = boundaries.toNextBoundary();
        if (next < 0)
            break;
        bytes += QStringView(text).mid(start, next - start).toUtf8().size();
        if (bytes > maxBytes)
            break;
        fitting = next;
        start = next;
    }
    return text.left(fitting);
}

} // namespace

namespace SopFileName {

QString candidate(const QString &sopName, int counter)
{
    QString base = sopName;
    base.replace(u'/', u'-').replace(u':', u'-');
    // A leading "." makes a hidden file, which the library never lists: ".NET checklist"
    // would open once and then be gone from it. "." and ".." are no names at all.
    for (base = base.trimmed(); base.startsWith(u'.'); base = base.mid(1).trimmed()) {
    }
    if (base.isEmpty())
        base = QStringLiteral("Untitled SOP");
    const QString suffix =
        (counter > 1 ? QStringLiteral(" %1").arg(counter) : QString()) + extension;
    base = cutToBytes(base, maxFileNameBytes - temporarySuffixBytes - suffix.toUtf8().size());
    // A name that is nothing but combining marks too long to cut keeps the plain default.
    if (base.isEmpty())
        base = QStringLiteral("Untitled SOP");
    return base + suffix;
}

QString writeToFree(const QString &directory, const QString &sopName,
                    const std::function<void(const QString &path)> &writeNew)
{
    for (int counter = 1;; ++counter) {
        const QString path = directory + u'/' + candidate(sopName, counter);
        try {
            writeNew(path);
            return path;
        } catch (const FileExistsError &) {
            continue;
        }
    }
}

QString reserve(const QString &directory, const QString &sopName)
{
    return writeToFree(directory, sopName, [](const QString &path) { writeNewFile(path, {}); });
}

} // namespace SopFileName
