#include "drawings/viewer/ViewerSession.h"

#include "api/OdooAPIClient.h"
#include "foundation/SafePath.h"

#include <utility>

#include <QDir>
#include <QList>

namespace ViewerSession {

bool isSafeRelativePath(const QString &text)
{
    if (!text.startsWith(u'/') || text.startsWith(u"//"))
        return false;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c == u'\\' || c == u' ' || category == QChar::Other_Control ||
            category == QChar::Other_Format)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.host().isEmpty();
}

int effectivePort(const QUrl &url)
{
    if (url.port() != -1)
        return url.port();
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto complete = [](const QUrl &url) {
        return !url.scheme().isEmpty() && !url.host().isEmpty();
    };
    return complete(a) && complete(b) && OdooAPIClient::isSameOrigin(a, b);
}

} // namespace ViewerSession

namespace {

// Candidates for `name` in `folder`: the name itself, then "stem (n).ext".
QString firstFree(const QDir &folder, const QString &name,
                  const std::function<bool(const QString &path)> &exists)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString candidate = name;
    for (int n = 2; exists(folder.filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    return candidate;
}

// Parameters of a Content-Disposition value, names lower-cased, quoted values unescaped.
QList<std::pair<QByteArray, QByteArray>> dispositionParameters(const QByteArray &value)
{
    QList<std::pair<QByteArray, QByteArray>> parameters;
    qsizetype i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i; // past ';'
        const qsizetype equals = value.indexOf('=', i);
        const qsizetype semicolon = value.indexOf(';', i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            i = semicolon;
            continue;
        }
        const QByteArray name = value.mid(i, equals - i).trimmed().toLower();
        i = equals + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        QByteArray parameter;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameter += value[i];
            }
            i = value.indexOf(';', i);
        } else {
            const qsizetype end = value.indexOf(';', i);
            parameter = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        parameters.append({name, parameter});
    }
    return parameters;
}

// An extended value "charset'language'percent-encoded"; nothing for other charsets.
QString extendedValue(const QByteArray &value)
{
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return {};
    const QByteArray charset = value.left(first).toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "utf-8")
        return QString::fromUtf8(bytes);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    return {};
}

} // namespace

namespace ViewerSession {

QString downloadURL(const QString &folder, const QString &suggestedName,
                    const std::function<bool(const QString &path)> &exists)
{
    QString name = suggestedName.section(u'/', -1);
    name.replace(u':', u'-');
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("download"));
    const QDir dir(folder);
    QString chosen = firstFree(dir, name, exists);
    // The page and the server choose the name; it must stay one file in the folder.
    if (!isSafePathComponent(chosen))
        chosen = firstFree(dir, QStringLiteral("download"), exists);
    return dir.filePath(chosen);
}

QString suggestedFilename(const QByteArray &contentDisposition, const QUrl &url)
{
    const auto parameters = dispositionParameters(contentDisposition);
    for (const auto &[name, value] : parameters) {
        if (name == "filename*") {
            const QString decoded = extendedValue(value);
            if (!decoded.isEmpty())
                return decoded;
        }
    }
    for (const auto &[name, value] : parameters) {
        if (name == "filename" && !value.isEmpty())
            return QString::fromUtf8(value);
    }
    const QString last = url.fileName();
    return last.isEmpty() ? QStringLiteral("export.pdf") : last;
}

} // namespace ViewerSession
