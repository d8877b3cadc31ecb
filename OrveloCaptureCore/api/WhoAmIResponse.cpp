#include "api/WhoAmIResponse.h"

#include "api/CanonicalText.h"

WhoAmISyncFiles WhoAmISyncFiles::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"chunk_bytes"), r.optional<QStringList>(u"file_refs")};
}

void WhoAmISyncFiles::encode(RecordWriter &w) const
{
    w.setIfPresent(u"chunk_bytes", chunkBytes);
    w.setIfPresent(u"file_refs", fileRefs);
}

bool WhoAmISyncFiles::operator==(const WhoAmISyncFiles &other) const
{
    if (chunkBytes != other.chunkBytes || fileRefs.has_value() != other.fileRefs.has_value())
        return false;
    return !fileRefs || canonicallyEqualLists(*fileRefs, *other.fileRefs);
}

WhoAmISyncBlock WhoAmISyncBlock::decode(const RecordReader &r)
{
    return {r.optional<WhoAmISyncFiles>(u"files")};
}

void WhoAmISyncBlock::encode(RecordWriter &w) const
{
    w.setIfPresent(u"files", files);
}

bool WhoAmIResponse::acceptsFileReferences(const QString &kind) const
{
    return sync && sync->files && sync->files->fileRefs && sync->files->fileRefs->contains(kind);
}

WhoAmIResponse WhoAmIResponse::decode(const RecordReader &r)
{
    return {r.optional<qint64>(u"version"), r.optional<WhoAmISyncBlock>(u"sync")};
}

void WhoAmIResponse::encode(RecordWriter &w) const
{
    w.setIfPresent(u"version", version);
    w.setIfPresent(u"sync", sync);
}
