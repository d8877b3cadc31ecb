#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Rewrites a text from a crash report so that no path into a home folder, address,
// host, e-mail address, file name, long token or name of this computer and its user
// leaves the device. An immutable value; safe to use from any thread.
class CrashScrubber
{
public:
    struct Rule
    {
        QRegularExpression pattern;
        QString replacement;
    };

    // Keeps, in order, the literals that are longer than 2 characters once trimmed;
    // shorter ones would match inside ordinary words. Uses the build's own domains.
    explicit CrashScrubber(const QStringList &literals = {});
    // The same with `ownDomains` instead of the build's list; an empty list leaves the
    // own-domain rule out.
    CrashScrubber(const QStringList &literals, const QStringList &ownDomains);

    // A scrubber for this computer's user and host names, and the user's home folder.
    // Computed afresh on each call.
    static CrashScrubber forThisComputer();

    const QStringList &literals() const { return m_literals; }

    QString scrub(const QString &text) const;
    std::optional<QString> scrub(const std::optional<QString> &text) const;

    // The fixed rules in the order they apply, with the own-domain rule for
    // `ownDomains` (left out when the list is empty).
    static QList<Rule> rulesFor(const QStringList &ownDomains);

private:
    using RuleList = std::shared_ptr<const QList<Rule>>;
    static RuleList sharedRules();

    QStringList m_literals;
    // The home folder is not always under /home (root, service accounts, a moved
    // HOME), so it is named explicitly and replaced like the home-folder rules do.
    QList<QRegularExpression> m_homeFolders;
    RuleList m_rules;
};
