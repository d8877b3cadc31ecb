#include "platform/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDefaults, "com.orvelo.capture.UserDefaults")

namespace {

constexpr qsizetype maxFileBytes = 16 * 1024 * 1024;

// Holds a flock() on the sidecar lock file. The data file itself cannot carry the
// lock because every write replaces it with a new inode.
class FileLock
{
public:
    FileLock(const QString &dataPath, int operation)
    {
        const QString lockPath = dataPath + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(lockPath).absolutePath());
        m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            qCWarning(lcDefaults) << "Could not open the settings lock file" << lockPath;
            return;
        }
        while (::flock(m_fd, operation) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

bool isNumeric(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The first significant character decides, as user defaults have always read texts
// as booleans: Y, y, T, t or a digit 1-9 after optional blanks, sign and zeros.
bool textAsBool(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

qint64 textAsInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    bool ok = false;
    const qint64 value = text.mid(start, i - start).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

UserDefaults::UserDefaults(QString filePath) : m_filePath(std::move(filePath)) {}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/com.orvelo.capture/defaults.plist");
}

UserDefaults::FileStamp UserDefaults::stampOfFile() const
{
    struct stat info {};
    FileStamp stamp;
    if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

std::optional<QVariantMap> UserDefaults::readFileLocked() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap(); // absent file: no settings yet
    if (file.size() > maxFileBytes) {
        qCWarning(lcDefaults) << "The settings file is too large; ignoring it:" << m_filePath;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return QVariantMap();
    try {
        const QVariant root = decodePropertyList(bytes, maxFileBytes);
        if (root.metaType().id() == QMetaType::QVariantMap)
            return root.toMap();
        qCWarning(lcDefaults) << "The settings file does not hold a dictionary:" << m_filePath;
    } catch (const PropertyListError &error) {
        qCWarning(lcDefaults) << "The settings file is damaged:" << m_filePath << error.what();
    }
    return std::nullopt;
}

void UserDefaults::refreshLocked() const
{
    const FileStamp stamp = stampOfFile();
    if (m_loaded && stamp == m_stamp)
        return;
    FileLock lock(m_filePath, LOCK_SH);
    const FileStamp lockedStamp = stampOfFile();
    if (auto values = readFileLocked())
        m_values = std::move(*values);
    // A damaged file keeps what this process knew; the next write replaces it.
    m_stamp = lockedStamp;
    m_loaded = true;
}

QVariant UserDefaults::object(const QString &key) const
{
    QMutexLocker guard(&m_mutex);
    refreshLocked();
    return m_values.value(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker guard(&m_mutex);
    refreshLocked();
    return m_values;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    const int id = value.metaType().id();
    if (id == QMetaType::QString)
        return value.toString();
    if (isNumeric(id))
        return value.toString();
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant value = object(key);
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool();
    if (isNumeric(id))
        return value.toDouble() != 0;
    if (id == QMetaType::QString)
        return textAsBool(value.toString());
    return false;
}

qint64 UserDefaults::integer(const QString &key) const
{
    const QVariant value = object(key);
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (id == QMetaType::Double || id == QMetaType::Float)
        return qint64(value.toDouble());
    if (isNumeric(id))
        return value.toLongLong();
    if (id == QMetaType::QString)
        return textAsInteger(value.toString());
    return 0;
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    mutate(key, value);
}

void UserDefaults::remove(const QString &key)
{
    mutate(key, std::nullopt);
}

void UserDefaults::mutate(const QString &key, const std::optional<QVariant> &value)
{
    if (value) {
        try {
            encodeBinaryPropertyList(*value);
        } catch (const PropertyListError &error) {
            qCWarning(lcDefaults) << "Refused a value for the setting" << key << ":" << error.what();
            return;
        }
    }

    QMutexLocker guard(&m_mutex);
    FileLock lock(m_filePath, LOCK_EX);

    // Start from the file as it is now, so keys other processes wrote survive.
    QVariantMap values = m_values;
    bool damaged = false;
    if (auto current = readFileLocked()) {
        values = std::move(*current);
    } else if (QFileInfo::exists(m_filePath)) {
        damaged = true;
        const QString aside = m_filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        QFile::rename(m_filePath, aside);
        qCWarning(lcDefaults) << "Kept the damaged settings file as" << aside;
    }
    // Removing what is not there writes nothing (a start removes a retired key every
    // time, and a rewrite is a synced file replacement).
    if (value || values.contains(key) || damaged) {
        if (value)
            values.insert(key, *value);
        else
            values.remove(key);
        try {
            writeFileAtomically(m_filePath, encodeBinaryPropertyList(values));
        } catch (const OrveloError &error) {
            // The change holds in this process until the file changes again.
            qCWarning(lcDefaults) << "Could not save the setting" << key << ":" << error.what();
        }
    }
    m_values = std::move(values);
    m_stamp = stampOfFile();
    m_loaded = true;
}
