#pragma once

#include "drawings/JsonValue.h"
#include "api/CanonicalText.h"

#include <QString>

// One change as the markup editor reports it. Not stored: the outbox turns it into
// queued ops and local rows.
struct EditorMarkupOp
{
    enum class Kind { Create, Update, Delete, Comment };

    Kind kind = Kind::Create;
    // The markup changed, or for a comment the markup commented on.
    QString uuid;
    // Create and update: the markup's content as the editor has it.
    JsonObject object;
    // Comment: its text.
    QString body;

    static EditorMarkupOp create(QString uuid, JsonObject object)
    {
        return {Kind::Create, std::move(uuid), std::move(object), {}};
    }
    static EditorMarkupOp update(QString uuid, JsonObject object)
    {
        return {Kind::Update, std::move(uuid), std::move(object), {}};
    }
    static EditorMarkupOp remove(QString uuid) { return {Kind::Delete, std::move(uuid), {}, {}}; }
    static EditorMarkupOp comment(QString uuid, QString body)
    {
        return {Kind::Comment, std::move(uuid), {}, std::move(body)};
    }

    friend bool operator==(const EditorMarkupOp &a, const EditorMarkupOp &b)
    {
        return a.kind == b.kind && canonicallyEqual(a.uuid, b.uuid) && a.object == b.object &&
               canonicallyEqual(a.body, b.body);
    }
};
