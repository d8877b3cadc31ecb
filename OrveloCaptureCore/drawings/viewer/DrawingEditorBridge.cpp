#include "drawings/viewer/DrawingEditorBridge.h"

#include <QStringList>

namespace DrawingEditorBridge {

namespace {

// The type a page file is served as, by its extension in any letter case; none for
// every other file, so the scheme serves nothing the page does not need.
std::optional<QByteArray> mimeOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = fileName.sliced(dot + 1).toLower();
    if (extension == u"html")
        return QByteArrayLiteral("text/html; charset=utf-8");
    if (extension == u"js" || extension == u"mjs")
        return QByteArrayLiteral("text/javascript; charset=utf-8");
    if (extension == u"css")
        return QByteArrayLiteral("text/css; charset=utf-8");
    if (extension == u"json")
        return QByteArrayLiteral("application/json");
    return std::nullopt;
}

// A piece of a request path that may name a file or folder of the page's folder.
bool isServablePiece(QStringView piece)
{
    // "..", "." and hidden names all begin with a dot.
    if (piece.startsWith(u'.'))
        return false;
    // The file is opened through a C string: a NUL would cut the name short, after
    // its type was judged by the part behind it.
    return !piece.contains(QChar(u'\0'));
}

} // namespace

std::optional<PageFile> pageFile(const QString &requestPath, const QString &folder)
{
    // An empty folder would turn the joined path into one from the disk's root.
    if (folder.isEmpty())
        return std::nullopt;
    const QStringList pieces = requestPath.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    for (const QString &piece : pieces) {
        if (!isServablePiece(piece))
            return std::nullopt;
    }
    std::optional<QByteArray> mime = mimeOf(pieces.last());
    if (!mime)
        return std::nullopt;
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += pieces.join(u'/');
    return PageFile{std::move(path), std::move(*mime)};
}

} // namespace DrawingEditorBridge
