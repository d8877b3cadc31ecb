#include "drawings/viewer/MarkupDecisionText.h"

#include "drawings/MarkupOutbox.h"
#include "ui/LinuxWording.h"

namespace {

QString subject(MarkupOpKind kind)
{
    switch (kind) {
    case MarkupOpKind::Create:
        return QStringLiteral("New markup");
    case MarkupOpKind::Update:
        return QStringLiteral("Changed markup");
    case MarkupOpKind::Delete:
        return QStringLiteral("Deleted markup");
    case MarkupOpKind::Comment:
        break;
    }
    return QStringLiteral("Comment");
}

// What the server said about the op, else the op's own last error, else `fallback`.
QString serverText(const MarkupOp &op, const QString &fallback)
{
    if (op.server && op.server->message)
        return *op.server->message;
    if (op.lastError)
        return *op.lastError;
    return fallback;
}

bool namesCurrentRevision(const MarkupOp &op)
{
    return op.server && op.server->currentSheetRevisionId.has_value();
}

} // namespace

namespace MarkupDecisionText {

MarkupDecisionWording describe(const MarkupOp &op)
{
    using D = MarkupDecision;
    const QString discard = QStringLiteral("Discard");

    // Made under another account on this server: only its author's key may send it,
    // unless the one signed in now takes it over.
    if (op.server && op.server->status == MarkupOutbox::anotherUserStatus) {
        const QString who = op.user && !op.user->isEmpty()
                                ? QStringLiteral("while %1 was signed in").arg(*op.user)
                                : QStringLiteral("under another account");
        return {subject(op.kind) + QStringLiteral(": made by another account"),
                QStringLiteral("This change was made %1. It is sent when that account signs in "
                               "again, unless you send it as yours.")
                    .arg(who),
                {{D::KeepMine, QStringLiteral("Send as mine")}, {D::Dismiss, discard}}};
    }

    if (op.kind == MarkupOpKind::Comment)
        return {QStringLiteral("Comment: not added"),
                serverText(op, QStringLiteral("The server refused this comment.")),
                {{D::Dismiss, discard}}};

    const QString what = subject(op.kind);
    switch (op.state) {
    case MarkupOpState::Conflict: {
        const QString title = what + QStringLiteral(": someone else changed it too");
        const QString body =
            QStringLiteral("Choose which version to keep. Nothing is lost until you choose.");
        if (op.kind == MarkupOpKind::Delete)
            return {title,
                    body,
                    {{D::KeepMine, QStringLiteral("Delete anyway")},
                     {D::KeepServer, QStringLiteral("Keep theirs")}}};
        return {title,
                body,
                {{D::KeepMine, QStringLiteral("Keep mine")},
                 {D::KeepServer, QStringLiteral("Keep theirs")},
                 {D::KeepBoth, QStringLiteral("Keep both")}}};
    }
    case MarkupOpState::Superseded:
        if (namesCurrentRevision(op))
            return {
                what + QStringLiteral(": this sheet has a newer revision"),
                linuxWording(QStringLiteral("Move it to the current revision, or keep it on "
                                            "this Mac for now.")),
                {{D::Retarget, QStringLiteral("Move to current revision")}, {D::Dismiss, discard}}};
        return {what + QStringLiteral(": this revision was voided"),
                linuxWording(QStringLiteral("There is no current revision to move it to. It "
                                            "stays on this Mac until you discard it.")),
                {{D::Dismiss, discard}}};
    case MarkupOpState::Pending:
    case MarkupOpState::Inflight:
    case MarkupOpState::Rejected:
        break;
    }

    // A refused change. Only the server's exact word "gone" means someone deleted it.
    const bool gone = op.server && op.server->status == QStringLiteral("gone");
    const QString title =
        what + (gone ? QStringLiteral(": deleted by someone else") : QStringLiteral(": not saved"));
    const QString body = serverText(op, QStringLiteral("The server refused this change."));
    if (op.kind == MarkupOpKind::Delete)
        return {title, body, {{D::Dismiss, QStringLiteral("Dismiss")}}};
    return {title,
            body,
            {{D::SaveAsCopy, QStringLiteral("Save as my own copy")}, {D::Dismiss, discard}}};
}

} // namespace MarkupDecisionText
