#include "shell/CrashScrubber.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

const QString fileExtensions = QStringLiteral(
    "(?:pdf|docx?|xlsx?|pptx?|csv|txt|rtf|pages|numbers|key|png|jpe?g|gif|heic|tiff?|bmp|webp|"
    "mp4|mov|m4a|mp3|wav|zip|orvtour|orvcap|xfdf|dwg|dxf)");

QRegularExpression compiled(const QString &pattern, bool ignoreCase)
{
    QRegularExpression expression(pattern, ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                       : QRegularExpression::NoPatternOption);
    // Compile now: the rules are shared between threads and must not compile lazily.
    expression.optimize();
    Q_ASSERT(expression.isValid());
    return expression;
}

QStringList splitDomains(const char *list)
{
    QStringList domains;
    const QStringList parts = QString::fromUtf8(list).split(u';');
    for (const QString &part : parts) {
        const QString domain = part.trimmed();
        if (!domain.isEmpty())
            domains.append(domain);
    }
    return domains;
}

// Every match is replaced by `replacement` as it is: no group references.
QString replaceLiterally(const QString &text, const QRegularExpression &pattern,
                         const QString &replacement)
{
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    if (!matches.hasNext())
        return text;
    QString result;
    qsizetype copied = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement;
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

struct Account
{
    QString loginName;
    QString fullName;
    QString homeFolder;
};

Account currentAccount()
{
    Account account;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        account.loginName = QString::fromLocal8Bit(found->pw_name);
        if (found->pw_gecos)
            account.fullName = QString::fromLocal8Bit(found->pw_gecos).section(u',', 0, 0);
        if (found->pw_dir)
            account.homeFolder = QString::fromLocal8Bit(found->pw_dir);
    } else if (const char *login = getlogin()) {
        account.loginName = QString::fromLocal8Bit(login);
    }
    return account;
}

// The "pretty" computer name that hostnamectl keeps in /etc/machine-info.
QString prettyHostName()
{
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("PRETTY_HOSTNAME="))
            continue;
        QByteArray value = trimmed.mid(int(sizeof("PRETTY_HOSTNAME=") - 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return {};
}

QString hostNameFromSystem()
{
    char name[256] = {};
    if (gethostname(name, sizeof name) != 0)
        return {};
    name[sizeof name - 1] = '\0';
    return QString::fromLocal8Bit(name);
}

QRegularExpression homeFolderPattern(const QString &folder)
{
    // The folder itself, not a longer sibling ("/home/al" must not eat "/home/alice").
    return compiled(QRegularExpression::escape(folder) + QStringLiteral(R"((?![^/\s"'<>:;,()\[\]]))"),
                    true);
}

} // namespace

QList<CrashScrubber::Rule> CrashScrubber::rulesFor(const QStringList &ownDomains)
{
    QList<Rule> rules;
    const auto add = [&rules](const QString &pattern, const char *replacement, bool ignoreCase) {
        rules.append({compiled(pattern, ignoreCase), QString::fromLatin1(replacement)});
    };
    add(QStringLiteral(R"re([A-Z]:(?:\\\\|\\|/)Users(?:\\\\|\\|/)[^\\/\n"'<>:*?|]+)re"), "~", true);
    add(QStringLiteral(R"re(/Users/[^/\s"'<>]+)re"), "~", true);
    add(QStringLiteral(R"re(/home/[^/\s"'<>]+)re"), "~", true);
    add(QStringLiteral(R"re(\b[a-z][a-z0-9+.\-]*://[^\s"'<>)\]]+)re"), "[url]", true);
    QStringList escaped;
    for (const QString &domain : ownDomains) {
        if (!domain.trimmed().isEmpty())
            escaped.append(QRegularExpression::escape(domain.trimmed()));
    }
    if (!escaped.isEmpty()) {
        add(QStringLiteral(R"re(\b(?:[a-z0-9\-]+\.)+(?:%1)\b)re").arg(escaped.join(u'|')),
            "[server]", true);
    }
    add(QStringLiteral(R"re(\b(?:\d{1,3}\.){3}\d{1,3}\b)re"), "[ip]", true);
    add(QStringLiteral(R"re([A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,})re"), "[email]", true);
    // Ignores case: a host name written in capitals ("DB.EXAMPLE.COM") is still a host name.
    add(QStringLiteral(R"re(\b(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+)re"
                       R"re((?:com|ca|net|org|io|co|us|uk|de|fr|cloud|dev|biz|info|energy|ai)\b(?!-))re"),
        "[server]", true);
    add(QStringLiteral(R"re((?<=[/\\])[^/\\\n"'<>|:*?]+\.)re") + fileExtensions + QStringLiteral(R"(\b)"),
        "[file]", true);
    add(QStringLiteral(R"re([^\s/\\"'<>|:*?]+\.)re") + fileExtensions + QStringLiteral(R"(\b)"),
        "[file]", true);
    add(QStringLiteral(R"re((?<![A-Za-z0-9_\-])(?=[A-Za-z0-9_\-]*[0-9])(?=[A-Za-z0-9_\-]*[A-Za-z])[A-Za-z0-9_\-]{24,}(?![A-Za-z0-9_\-]))re"),
        "[secret]", false);
    return rules;
}

CrashScrubber::RuleList CrashScrubber::sharedRules()
{
    // Built once, on first use from whichever thread.
    static const RuleList rules =
        std::make_shared<const QList<Rule>>(rulesFor(splitDomains(BuildSettings::ownDomains)));
    return rules;
}

CrashScrubber::CrashScrubber(const QStringList &literals) : m_rules(sharedRules())
{
    for (const QString &literal : literals) {
        const QString trimmed = literal.trimmed();
        if (trimmed.size() > 2)
            m_literals.append(trimmed);
    }
}

CrashScrubber::CrashScrubber(const QStringList &literals, const QStringList &ownDomains)
    : CrashScrubber(literals)
{
    m_rules = std::make_shared<const QList<Rule>>(rulesFor(ownDomains));
}

CrashScrubber CrashScrubber::forThisComputer()
{
    const Account account = currentAccount();
    const QString hostName = hostNameFromSystem();
    CrashScrubber scrubber({account.loginName, account.fullName, prettyHostName(),
                            QSysInfo::machineHostName(), hostName, hostName.section(u'.', 0, 0)});

    QStringList folders;
    for (const QString &candidate :
         {QDir::homePath(), QDir(QDir::homePath()).canonicalPath(), account.homeFolder}) {
        const QString folder = QDir::cleanPath(candidate);
        if (folder.size() > 1 && folder.startsWith(u'/') && !folders.contains(folder))
            folders.append(folder);
    }
    // A folder inside another is replaced first, so the outer one cannot split it.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : std::as_const(folders))
        scrubber.m_homeFolders.append(homeFolderPattern(folder));
    return scrubber;
}

QString CrashScrubber::scrub(const QString &text) const
{
    QString result = text;
    for (const QRegularExpression &folder : m_homeFolders)
        result = replaceLiterally(result, folder, QStringLiteral("~"));
    for (const Rule &rule : *m_rules)
        result = replaceLiterally(result, rule.pattern, rule.replacement);
    for (const QString &literal : m_literals)
        result.replace(literal, QStringLiteral("[name]"), Qt::CaseInsensitive);
    return result;
}

std::optional<QString> CrashScrubber::scrub(const std::optional<QString> &text) const
{
    if (!text)
        return std::nullopt;
    return scrub(*text);
}
