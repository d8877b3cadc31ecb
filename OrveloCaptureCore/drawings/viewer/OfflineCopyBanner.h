#pragma once

#include "ui/TokenFill.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

class TokenLabel;

// The amber strip above a sheet shown from its kept offline copy while the server can't
// be reached: which revision it is and how old the copy is.
class OfflineCopyBanner : public TokenFill
{
    Q_OBJECT
public:
    OfflineCopyBanner(const QString &revision, const QDateTime &asOf, QWidget *parent = nullptr);

    QString text() const;

    // The banner's sentence, the copy's time in local time with the locale's medium date
    // (see mediumDateFormat) and short time.
    static QString text(const QString &revision, const QDateTime &asOf,
                        const QLocale &locale = QLocale());
    // Qt has no medium date style between its numeric short form and the long form with
    // the weekday; this is the long form without the weekday and with abbreviated month
    // names ("MMM d, yyyy" in American English, "d MMM yyyy" in British English, "d. MMM
    // yyyy" in German).
    static QString mediumDateFormat(const QLocale &locale);

private:
    TokenLabel *m_label = nullptr;
};
