#pragma once

#include "foundation/RecordCodec.h"

#include <QString>

#include <optional>

// The body of the consent report.
struct TermsAcceptRequest
{
    qint64 version = 0;
    QString purpose = QStringLiteral("capture_terms");
    // The server's name for consent given in this desktop application.
    QString consentMethod = QStringLiteral("capture_macos");

    void encode(RecordWriter &w) const
    {
        w.set(u"version", version);
        w.set(u"purpose", purpose);
        w.set(u"consent_method", consentMethod);
    }
};

// The server's answer; every field may be missing.
struct TermsAcceptResponse
{
    std::optional<bool> ok;
    std::optional<qint64> consentId;
    std::optional<bool> already;
    std::optional<QString> error;

    static TermsAcceptResponse decode(const RecordReader &r)
    {
        return {r.optional<bool>(u"ok"), r.optional<qint64>(u"consent_id"),
                r.optional<bool>(u"already"), r.optional<QString>(u"error")};
    }

    // The server holds the consent: it recorded it now or had it already.
    bool isRecorded() const { return ok.value_or(false) || already.value_or(false); }
};
