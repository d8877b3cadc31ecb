#include "drawings/data/DrawingRecords.h"

#include <charconv>

namespace {

QString pathOf(const RecordReader &r, QStringView key)
{
    return r.path().isEmpty() ? key.toString() : r.path() + u'.' + key.toString();
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// The shortest text that reads back as the same double: 2.5 is "2.5", 0.1 is "0.1".
QString shortestText(double number)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// A loose text value: a string as it is, an integer as its exact decimal text (the JSON
// parser keeps integers as qlonglong, so 9007199254740993 survives), any other number as
// its shortest round-trip text, and a boolean, null or a missing key as the empty text.
// Nothing for an object or an array.
std::optional<QString> looseText(const QVariant &value)
{
    if (record_detail::isNull(value))
        return QString();
    const int typeId = value.metaType().id();
    if (typeId == QMetaType::QString)
        return value.toString();
    if (typeId == QMetaType::ULongLong || typeId == QMetaType::ULong)
        return QString::number(value.toULongLong());
    if (isIntegral(typeId))
        return QString::number(value.toLongLong());
    if (typeId == QMetaType::Double || typeId == QMetaType::Float)
        return shortestText(value.toDouble());
    if (typeId == QMetaType::Bool)
        return QString();
    return std::nullopt;
}

QString looseTextField(const RecordReader &r, QStringView key)
{
    std::optional<QString> text = looseText(r.map().value(key.toString()));
    if (!text)
        throw DecodingError(QStringLiteral("Expected text for key \"%1\".").arg(pathOf(r, key)));
    return *std::move(text);
}

// The value when it has the type asked for; absent for anything else, never a failure.
template <typename T> std::optional<T> lenient(const RecordReader &r, QStringView key)
{
    T out{};
    if (!record_detail::decodeScalar(r.map().value(key.toString()), out))
        return std::nullopt;
    return out;
}

// A list that fails to decode, or holds one element that does, reads as empty.
template <typename T> QList<T> listOrEmpty(const RecordReader &r, QStringView key)
{
    try {
        return r.value<QList<T>>(key, {});
    } catch (const DecodingError &) {
        return {};
    }
}

} // namespace

QString DrawingSheet::displayNumber() const
{
    if (sheetNo.isEmpty())
        return documentNumber;
    return documentNumber + QStringLiteral(" \u00B7 ") + sheetNo;
}

DrawingSheet DrawingSheet::decode(const RecordReader &r)
{
    DrawingSheet sheet;
    sheet.sheetRevisionId = r.required<qint64>(u"sheet_revision_id");
    sheet.documentNumber = looseTextField(r, u"document_number");
    sheet.sheetNo = looseTextField(r, u"sheet_no");
    sheet.revision = looseTextField(r, u"revision");
    sheet.title = looseTextField(r, u"title");
    sheet.sha256 = looseTextField(r, u"sha256");
    sheet.size = lenient<qint64>(r, u"size").value_or(0);
    sheet.updatedAt = looseTextField(r, u"updated_at");
    sheet.downloadUrl = looseTextField(r, u"download_url");
    sheet.viewerPath = r.required<QString>(u"viewer_path");
    if (std::optional<QString> discipline = looseText(r.map().value(QStringLiteral("discipline")));
        discipline && !discipline->isEmpty())
        sheet.discipline = std::move(discipline);
    sheet.superseded = lenient<bool>(r, u"superseded");
    return sheet;
}

void DrawingSheet::encode(RecordWriter &w) const
{
    w.set(u"sheet_revision_id", sheetRevisionId);
    w.set(u"document_number", documentNumber);
    w.set(u"sheet_no", sheetNo);
    w.set(u"revision", revision);
    w.set(u"title", title);
    w.set(u"sha256", sha256);
    w.set(u"size", size);
    w.set(u"updated_at", updatedAt);
    w.set(u"download_url", downloadUrl);
    w.set(u"viewer_path", viewerPath);
    w.setIfPresent(u"discipline", discipline);
    w.setIfPresent(u"superseded", superseded);
}

DrawingProject DrawingProject::decode(const RecordReader &r)
{
    DrawingProject project;
    project.id = r.required<qint64>(u"id");
    project.name = r.required<QString>(u"name");
    project.dcCode = lenient<QString>(r, u"dc_code");
    project.sheetCount = lenient<qint64>(r, u"sheet_count");
    project.updatedAt = lenient<QString>(r, u"updated_at");
    return project;
}

void DrawingProject::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.setIfPresent(u"dc_code", dcCode);
    w.setIfPresent(u"sheet_count", sheetCount);
    w.setIfPresent(u"updated_at", updatedAt);
}

DrawingProjectsResponse DrawingProjectsResponse::decode(const RecordReader &r)
{
    return {r.required<QList<DrawingProject>>(u"projects")};
}

CurrentSetResponse CurrentSetResponse::decode(const RecordReader &r)
{
    CurrentSetResponse page;
    page.projectId = r.required<qint64>(u"project_id");
    page.generatedAt = r.required<QString>(u"generated_at");
    page.sheets = r.required<QList<DrawingSheet>>(u"sheets");
    page.total = r.optional<qint64>(u"total");
    return page;
}

void CurrentSetResponse::encode(RecordWriter &w) const
{
    w.set(u"project_id", projectId);
    w.set(u"generated_at", generatedAt);
    w.set(u"sheets", sheets);
    w.setIfPresent(u"total", total);
}

DrawingChangesResponse::Superseded DrawingChangesResponse::Superseded::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"sheet_revision_id"), r.optional<qint64>(u"superseded_by")};
}

DrawingChangesResponse DrawingChangesResponse::decode(const RecordReader &r)
{
    DrawingChangesResponse changes;
    changes.projectId = r.required<qint64>(u"project_id");
    changes.generatedAt = lenient<QString>(r, u"generated_at");
    changes.added = listOrEmpty<DrawingSheet>(r, u"added");
    changes.superseded = listOrEmpty<Superseded>(r, u"superseded");
    return changes;
}
