#include "platform/DesktopIcons.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcDesktopIcons, "com.orvelo.capture.DesktopIcons")

// A tool that hangs (a setting daemon that does not answer) must not hold the queue.
constexpr int processTimeoutMs = 10'000;

// The desktops' settings: where their icons are switched, and the values that say so.
// Xfce's style is 0 for no icons and 2 for file icons.
const QString xfconf = QStringLiteral("xfconf-query");
const QString gsettings = QStringLiteral("gsettings");
const QString gnomeExtensions = QStringLiteral("gnome-extensions");

QStringList xfceProperty()
{
    return {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"),
            QStringLiteral("/desktop-icons/style")};
}

std::optional<QStringList> gsettingsKey(DesktopIcons::Desktop desktop)
{
    switch (desktop) {
    case DesktopIcons::Desktop::mate:
        return QStringList{QStringLiteral("org.mate.background"), QStringLiteral("show-desktop-icons")};
    case DesktopIcons::Desktop::cinnamon:
        return QStringList{QStringLiteral("org.nemo.desktop"), QStringLiteral("show-desktop-icons")};
    default:
        return std::nullopt;
    }
}

} // namespace

DesktopIcons::Desktop DesktopIcons::desktopNamed(const QString &xdgCurrentDesktop)
{
    for (const QString &name : xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts)) {
        const QString lower = name.trimmed().toLower();
        if (lower == u"xfce")
            return Desktop::xfce;
        if (lower == u"mate")
            return Desktop::mate;
        if (lower == u"x-cinnamon" || lower == u"cinnamon")
            return Desktop::cinnamon;
        if (lower == u"gnome")
            return Desktop::gnome;
    }
    return Desktop::unknown;
}

DesktopIcons::Desktop DesktopIcons::currentDesktop()
{
    return desktopNamed(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

std::optional<DesktopIcons::Command> DesktopIcons::readCommand(Desktop desktop)
{
    if (desktop == Desktop::xfce)
        return Command{xfconf, xfceProperty()};
    if (desktop == Desktop::gnome)
        return Command{gnomeExtensions, {QStringLiteral("list"), QStringLiteral("--enabled")}};
    if (const std::optional<QStringList> key = gsettingsKey(desktop))
        return Command{gsettings, QStringList{QStringLiteral("get")} + *key};
    return std::nullopt;
}

std::optional<DesktopIcons::Command> DesktopIcons::writeCommand(Desktop desktop, bool shown)
{
    if (desktop == Desktop::xfce) {
        // Creates the property too, which a desktop left at its defaults lacks.
        return Command{xfconf, xfceProperty() + QStringList{QStringLiteral("--create"), QStringLiteral("--type"),
                                                            QStringLiteral("int"), QStringLiteral("--set"),
                                                            shown ? QStringLiteral("2") : QStringLiteral("0")}};
    }
    if (desktop == Desktop::gnome)
        return Command{gnomeExtensions,
                       {shown ? QStringLiteral("enable") : QStringLiteral("disable"), gnomeExtension}};
    if (const std::optional<QStringList> key = gsettingsKey(desktop))
        return Command{gsettings, QStringList{QStringLiteral("set")} + *key +
                                      QStringList{shown ? QStringLiteral("true") : QStringLiteral("false")}};
    return std::nullopt;
}

bool DesktopIcons::parseShown(Desktop desktop, const std::optional<QString> &output)
{
    if (!output)
        return true;
    if (desktop == Desktop::gnome) {
        // The enabled extensions, one per line; without ours the desktop has no icons.
        const QStringList lines = output->split(u'\n');
        return std::any_of(lines.cbegin(), lines.cend(),
                           [](const QString &line) { return line.trimmed() == gnomeExtension; });
    }
    const QString value = output->trimmed();
    return !(value == u"0" || value.compare(u"false", Qt::CaseInsensitive) == 0);
}

std::optional<QString> DesktopIcons::runProcess(const Command &command)
{
    // Only a program the user's PATH names; never a shell.
    const QString program = QStandardPaths::findExecutable(command.program);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProgram(program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return std::nullopt;
    if (!process.waitForFinished(processTimeoutMs)) {
        qCWarning(lcDesktopIcons) << command.program << "did not finish in time";
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(process.readAllStandardOutput());
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

DesktopIcons::DesktopIcons(Desktop desktop, CommandRunner runner)
    : m_desktop(desktop), m_runner(std::move(runner))
{
    // One thread: a toggle reads what the one before it wrote.
    m_queue.setMaxThreadCount(1);
    m_queue.setExpiryTimeout(30'000);
}

DesktopIcons::~DesktopIcons()
{
    m_queue.waitForDone();
}

void DesktopIcons::toggle()
{
    if (m_desktop == Desktop::unknown) {
        qCInfo(lcDesktopIcons) << "This desktop has no setting for its icons; nothing to toggle";
        return;
    }
    m_queue.start([this] { setShown(!isShown()); });
}

void DesktopIcons::waitForToggles()
{
    m_queue.waitForDone();
}

bool DesktopIcons::isShown() const
{
    const std::optional<Command> read = readCommand(m_desktop);
    return parseShown(m_desktop, read ? m_runner(*read) : std::nullopt);
}

void DesktopIcons::setShown(bool shown) const
{
    const std::optional<Command> write = writeCommand(m_desktop, shown);
    if (!write)
        return;
    if (!m_runner(*write))
        qCWarning(lcDesktopIcons) << write->program << "could not be run to" << (shown ? "show" : "hide")
                                  << "the desktop icons";
}
