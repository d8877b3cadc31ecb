#include "drawings/viewer/OfflineCopyBanner.h"

#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>

namespace {

// One piece of a QLocale date format: a run of one pattern letter, or literal text as
// written (quotes included, so the pieces join back into a valid format).
struct FormatPiece
{
    QString text;
    bool field = false;
};

QList<FormatPiece> splitFormat(const QString &format)
{
    QList<FormatPiece> pieces;
    const auto addLiteral = [&pieces](const QString &text) {
        if (!pieces.isEmpty() && !pieces.last().field)
            pieces.last().text += text;
        else
            pieces.append({text, false});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            end = end < 0 ? format.size() : end + 1;
            addLiteral(format.mid(i, end - i));
            i = end;
        } else if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({format.mid(i, end - i), true});
            i = end;
        } else {
            addLiteral(QString(c));
            ++i;
        }
    }
    return pieces;
}

bool isSeparator(const FormatPiece &piece)
{
    if (piece.field)
        return false;
    for (const QChar c : piece.text) {
        if (!c.isSpace() && !c.isPunct())
            return false;
    }
    return true;
}

} // namespace

OfflineCopyBanner::OfflineCopyBanner(const QString &revision, const QDateTime &asOf,
                                     QWidget *parent)
    : TokenFill(OV::amber, parent)
{
    setObjectName(QStringLiteral("offlineBanner"));
    const OVDynamicColor white(QColor(Qt::white));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *icon = new RXIcon(RX::cloud, 14, white, this);
    m_label = new TokenLabel(text(revision, asOf), white,
                             OrveloType::face(OrveloFace::PoppinsSemiBold, 12), this);
    m_label->setObjectName(QStringLiteral("offlineBannerText"));
    m_label->setWordWrap(true);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    // Read as one element: the icon only decorates the sentence.
    icon->setAccessibleName(QString());
    setAccessibleName(m_label->text());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QString OfflineCopyBanner::text() const
{
    return m_label->text();
}

QString OfflineCopyBanner::text(const QString &revision, const QDateTime &asOf,
                                const QLocale &locale)
{
    const QDateTime local = asOf.toLocalTime();
    const QString when = locale.toString(local.date(), mediumDateFormat(locale)) +
                         QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
    return QStringLiteral("Offline copy \u2014 rev ") + revision + QStringLiteral(" as of ") +
           when + linuxWording(QStringLiteral(". Your markups are kept on this Mac ")) +
           QStringLiteral("and sent when you're back online. It may not be the latest revision.");
}

QString OfflineCopyBanner::mediumDateFormat(const QLocale &locale)
{
    QList<FormatPiece> pieces = splitFormat(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        FormatPiece &piece = pieces[i];
        if (!piece.field)
            continue;
        if (piece.text == QStringLiteral("dddd") || piece.text == QStringLiteral("ddd")) {
            // The weekday goes with the separator that tied it to its neighbour.
            if (i + 1 < pieces.size() && isSeparator(pieces.at(i + 1)))
                pieces.removeAt(i + 1);
            else if (i > 0 && isSeparator(pieces.at(i - 1)))
                pieces.removeAt(--i);
            pieces.removeAt(i--);
        } else if (piece.text == QStringLiteral("MMMM")) {
            piece.text = QStringLiteral("MMM");
        }
    }
    QString format;
    bool hasDay = false;
    bool hasMonth = false;
    for (const FormatPiece &piece : pieces) {
        format += piece.text;
        hasDay = hasDay || (piece.field && piece.text.startsWith(QLatin1Char('d')));
        hasMonth = hasMonth || (piece.field && piece.text.startsWith(QLatin1Char('M')));
    }
    // A long form this can't take apart keeps the numeric short one.
    if (!hasDay || !hasMonth)
        return locale.dateFormat(QLocale::ShortFormat);
    return format.trimmed();
}
