#include "platform/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int signalCount = int(std::size(handledSignals));
constexpr std::size_t headerCapacity = 16 * 1024;
constexpr int maxFrames = 128;
const QByteArray firstLine = QByteArrayLiteral("orvelo-crash-marker 1");

// Everything the handler touches is prepared up front in static storage: it may not
// allocate, lock or call anything that is not async-signal-safe.
char s_markerPath[PATH_MAX] = {};
char s_header[headerCapacity] = {};
std::size_t s_headerLength = 0;
std::atomic<bool> s_installed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction s_previousActions[signalCount] = {};

// A stack overflow leaves no room to run the handler on the faulting stack.
alignas(16) char s_alternateStack[64 * 1024];
stack_t s_previousStack = {};
bool s_replacedStack = false;

const char *nameOf(int signalNumber) noexcept
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    default: return nullptr;
    }
}

void writeAll(int fd, const char *data, std::size_t length) noexcept
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char *text) noexcept
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    writeAll(fd, text, length);
}

void writeNumber(int fd, long long value) noexcept
{
    char digits[24];
    int position = int(sizeof digits);
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[--position] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[--position] = '-';
    writeAll(fd, digits + position, sizeof digits - std::size_t(position));
}

void onFatalSignal(int signalNumber, siginfo_t *, void *)
{
    const int savedErrno = errno;
    CrashHandler::writeMarker(signalNumber);
    errno = savedErrno;
    // SA_RESETHAND has put the default action back and the signal stays blocked until
    // we return; then it is delivered again and ends the process as usual.
    ::raise(signalNumber);
}

QByteArray oneLine(QString text)
{
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.toUtf8();
}

} // namespace

bool CrashHandler::install(const QString &folder, const QMap<QString, QString> &fields)
{
    if (s_installed.load())
        return false;
    if (!QDir().mkpath(folder))
        return false;
    // Markers hold paths and symbols of this user's programs.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);

    const QByteArray path = QFile::encodeName(
        QDir(folder).absoluteFilePath(QStringLiteral("pending-%1.crash").arg(::getpid())));
    if (std::size_t(path.size()) >= sizeof s_markerPath)
        return false;

    QByteArray header = firstLine + '\n';
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QString key = it.key();
        key.remove(u'=');
        header += oneLine(key) + '=' + oneLine(it.value()) + '\n';
    }
    if (std::size_t(header.size()) > headerCapacity)
        header.truncate(header.lastIndexOf('\n', qsizetype(headerCapacity) - 1) + 1);

    std::memcpy(s_markerPath, path.constData(), std::size_t(path.size()) + 1);
    std::memcpy(s_header, header.constData(), std::size_t(header.size()));
    s_headerLength = std::size_t(header.size());

    // backtrace() loads the unwinder on its first call, which allocates: not in the handler.
    void *warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t current = {};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours = {};
        ours.ss_sp = s_alternateStack;
        ours.ss_size = sizeof s_alternateStack;
        s_replacedStack = ::sigaltstack(&ours, &s_previousStack) == 0;
    }

    s_installed.store(true);
    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // A second fatal signal while the marker is written ends the process at once.
    for (int signalNumber : handledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(handledSignals[i], &action, &s_previousActions[i]);
    return true;
}

void CrashHandler::uninstall()
{
    if (!s_installed.load())
        return;
    for (int i = 0; i < signalCount; ++i)
        ::sigaction(handledSignals[i], &s_previousActions[i], nullptr);
    if (s_replacedStack) {
        ::sigaltstack(&s_previousStack, nullptr);
        s_replacedStack = false;
    }
    s_installed.store(false);
    s_markerPath[0] = '\0';
    s_headerLength = 0;
}

bool CrashHandler::isInstalled()
{
    return s_installed.load();
}

QString CrashHandler::markerPath()
{
    return s_installed.load() ? QFile::decodeName(s_markerPath) : QString();
}

bool CrashHandler::writeMarker(int signalNumber) noexcept
{
    if (!s_installed.load())
        return false;
    const int fd = ::open(s_markerPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    writeAll(fd, s_header, s_headerLength);
    writeText(fd, "signal=");
    writeNumber(fd, signalNumber);
    writeText(fd, "\nsignal_name=");
    if (const char *name = nameOf(signalNumber)) {
        writeText(fd, name);
    } else {
        writeText(fd, "SIG");
        writeNumber(fd, signalNumber);
    }
    writeText(fd, "\ntime=");
    writeNumber(fd, static_cast<long long>(::time(nullptr)));
    writeText(fd, "\nthread=");
    writeNumber(fd, static_cast<long long>(::gettid()));
    writeText(fd, "\nbacktrace:\n");
    void *frames[maxFrames];
    const int frameCount = ::backtrace(frames, maxFrames);
    ::backtrace_symbols_fd(frames, frameCount, fd);
    ::close(fd);
    return true;
}

QString CrashHandler::signalName(int signalNumber)
{
    if (const char *name = nameOf(signalNumber))
        return QString::fromLatin1(name);
    return QStringLiteral("SIG%1").arg(signalNumber);
}

bool CrashHandler::isMarkerFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^pending-[0-9]+\.crash$)"));
    return pattern.match(fileName).hasMatch();
}

std::optional<CrashHandler::Marker> CrashHandler::parseMarker(const QByteArray &content)
{
    if (content.size() > maxMarkerBytes)
        return std::nullopt;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.isEmpty() || lines.first() != firstLine)
        return std::nullopt;

    Marker marker;
    bool inBacktrace = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (inBacktrace) {
            if (!line.trimmed().isEmpty())
                marker.backtrace.append(line);
            continue;
        }
        if (line == QLatin1String("backtrace:")) {
            inBacktrace = true;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        bool ok = false;
        if (key == QLatin1String("signal")) {
            marker.signalNumber = value.toInt(&ok);
        } else if (key == QLatin1String("signal_name")) {
            marker.signalName = value;
        } else if (key == QLatin1String("time")) {
            const qint64 seconds = value.toLongLong(&ok);
            if (ok)
                marker.time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        } else if (key == QLatin1String("thread")) {
            const qint64 id = value.toLongLong(&ok);
            if (ok)
                marker.threadId = id;
        } else {
            marker.fields.insert(key, value);
        }
    }
    if (marker.signalNumber <= 0)
        return std::nullopt;
    if (marker.signalName.isEmpty())
        marker.signalName = signalName(marker.signalNumber);
    return marker;
}
