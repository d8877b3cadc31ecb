#include "drawings/MarkupOp.h"

#include "drawings/JsonFields.h"
#include "api/CanonicalText.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<MarkupOpKind, const char16_t *>, 4> kindWords{{
    {MarkupOpKind::Create, u"create"},
    {MarkupOpKind::Update, u"update"},
    {MarkupOpKind::Delete, u"delete"},
    {MarkupOpKind::Comment, u"comment"},
}};

constexpr std::array<std::pair<MarkupOpState, const char16_t *>, 5> stateWords{{
    {MarkupOpState::Pending, u"pending"},
    {MarkupOpState::Inflight, u"inflight"},
    {MarkupOpState::Conflict, u"conflict"},
    {MarkupOpState::Superseded, u"superseded"},
    {MarkupOpState::Rejected, u"rejected"},
}};

template <typename Enum, std::size_t N>
QString wordOf(const std::array<std::pair<Enum, const char16_t *>, N> &words, Enum value)
{
    for (const auto &[candidate, word] : words) {
        if (candidate == value)
            return QString::fromUtf16(word);
    }
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> caseOf(const std::array<std::pair<Enum, const char16_t *>, N> &words,
                           const QString &raw)
{
    for (const auto &[candidate, word] : words) {
        if (raw == QStringView(word))
            return candidate;
    }
    return std::nullopt;
}

template <typename T>
void insertIfPresent(JsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, JsonValue(*value));
}

} // namespace

QString rawValue(MarkupOpKind kind)
{
    return wordOf(kindWords, kind);
}

QString rawValue(MarkupOpState state)
{
    return wordOf(stateWords, state);
}

std::optional<MarkupOpKind> markupOpKindFromRaw(const QString &raw)
{
    return caseOf(kindWords, raw);
}

std::optional<MarkupOpState> markupOpStateFromRaw(const QString &raw)
{
    return caseOf(stateWords, raw);
}

bool isHeld(MarkupOpState state)
{
    return state == MarkupOpState::Conflict || state == MarkupOpState::Superseded ||
           state == MarkupOpState::Rejected;
}

JsonObject MarkupOp::toJson() const
{
    JsonObject json{
        {QStringLiteral("seq"), seq},
        {QStringLiteral("sheetRevisionId"), sheetRevisionId},
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("state"), rawValue(state)},
        {QStringLiteral("attempts"), attempts},
        {QStringLiteral("nextAttemptAt"), nextAttemptAt},
        {QStringLiteral("createdAt"), createdAt},
    };
    insertIfPresent(json, QStringLiteral("object"), object);
    insertIfPresent(json, QStringLiteral("baseVersion"), baseVersion);
    insertIfPresent(json, QStringLiteral("lastError"), lastError);
    if (server)
        json.insert(QStringLiteral("server"), server->toJson());
    insertIfPresent(json, QStringLiteral("carriedFromUuid"), carriedFromUuid);
    insertIfPresent(json, QStringLiteral("retargetFrom"), retargetFrom);
    insertIfPresent(json, QStringLiteral("user"), user);
    return json;
}

MarkupOp MarkupOp::fromJson(const JsonValue &value)
{
    const JsonFields fields(value, QString());
    MarkupOp op;
    op.seq = fields.requiredInt(QStringLiteral("seq"));
    op.sheetRevisionId = fields.requiredInt(QStringLiteral("sheetRevisionId"));
    op.uuid = fields.requiredString(QStringLiteral("uuid"));
    const QString kind = fields.requiredString(QStringLiteral("kind"));
    const std::optional<MarkupOpKind> knownKind = markupOpKindFromRaw(kind);
    if (!knownKind)
        fields.corrupted(QStringLiteral("kind"), QStringLiteral("unknown kind \"%1\".").arg(kind));
    op.kind = *knownKind;
    op.object = fields.optionalObject(QStringLiteral("object"));
    op.baseVersion = fields.optionalInt(QStringLiteral("baseVersion"));
    const QString state = fields.requiredString(QStringLiteral("state"));
    const std::optional<MarkupOpState> knownState = markupOpStateFromRaw(state);
    if (!knownState)
        fields.corrupted(QStringLiteral("state"),
                         QStringLiteral("unknown state \"%1\".").arg(state));
    op.state = *knownState;
    op.attempts = fields.requiredInt(QStringLiteral("attempts"));
    op.nextAttemptAt = fields.requiredDouble(QStringLiteral("nextAttemptAt"));
    op.lastError = fields.optionalString(QStringLiteral("lastError"));
    if (const JsonValue *server = fields.present(QStringLiteral("server")))
        op.server = MarkupServerInfo::fromJson(*server, QStringLiteral("server"));
    op.carriedFromUuid = fields.optionalString(QStringLiteral("carriedFromUuid"));
    op.retargetFrom = fields.optionalInt(QStringLiteral("retargetFrom"));
    op.createdAt = fields.requiredDouble(QStringLiteral("createdAt"));
    op.user = fields.optionalString(QStringLiteral("user"));
    return op;
}

bool operator==(const MarkupOp &a, const MarkupOp &b)
{
    return a.seq == b.seq && a.sheetRevisionId == b.sheetRevisionId &&
           canonicallyEqual(a.uuid, b.uuid) && a.kind == b.kind && a.object == b.object &&
           a.baseVersion == b.baseVersion && a.state == b.state && a.attempts == b.attempts &&
           a.nextAttemptAt == b.nextAttemptAt && canonicallyEqual(a.lastError, b.lastError) &&
           a.server == b.server && canonicallyEqual(a.carriedFromUuid, b.carriedFromUuid) &&
           a.retargetFrom == b.retargetFrom && a.createdAt == b.createdAt &&
           canonicallyEqual(a.user, b.user);
}
