#include "api/RecordedTourRecords.h"

RecordedTourStep RecordedTourStep::decode(const RecordReader &r)
{
    RecordedTourStep s;
    s.stepId = r.optional<qint64>(u"step_id");
    s.displayType = r.required<QString>(u"display_type");
    s.name = r.required<QString>(u"name");
    s.content = r.required<QString>(u"content");
    s.trigger = r.required<QString>(u"trigger");
    s.run = r.required<QString>(u"run");
    s.position = r.required<QString>(u"position");
    s.elementInfo = r.required<QString>(u"element_info");
    s.fragile = r.required<bool>(u"fragile");
    s.inModal = r.required<bool>(u"in_modal");
    s.stepUrl = r.required<QString>(u"step_url");
    s.metaJson = r.required<QString>(u"meta_json");
    s.appName = r.required<QString>(u"app_name");
    s.screenshotB64 = r.optional<QString>(u"screenshot_b64");
    s.reportImageB64 = r.optional<QString>(u"report_image_b64");
    s.dirtyScreenshot = r.required<bool>(u"dirty_screenshot");
    s.screenshotStagingId = r.optional<qint64>(u"screenshot_staging_id");
    s.markerX = r.required<double>(u"marker_x");
    s.markerY = r.required<double>(u"marker_y");
    s.screenshotGroup = r.optional<QString>(u"screenshot_group");
    s.screenshotAttachmentId = r.optional<qint64>(u"screenshot_attachment_id");
    s.screenshotSha256 = r.optional<QString>(u"screenshot_sha256");
    s.reportImageSha256 = r.optional<QString>(u"report_image_sha256");
    return s;
}

void RecordedTourStep::encode(RecordWriter &w) const
{
    w.setIfPresent(u"step_id", stepId);
    w.set(u"display_type", displayType);
    w.set(u"name", name);
    w.set(u"content", content);
    w.set(u"trigger", trigger);
    w.set(u"run", run);
    w.set(u"position", position);
    w.set(u"element_info", elementInfo);
    w.set(u"fragile", fragile);
    w.set(u"in_modal", inModal);
    w.set(u"step_url", stepUrl);
    w.set(u"meta_json", metaJson);
    w.set(u"app_name", appName);
    w.setIfPresent(u"screenshot_b64", screenshotB64);
    w.setIfPresent(u"report_image_b64", reportImageB64);
    w.set(u"dirty_screenshot", dirtyScreenshot);
    w.setIfPresent(u"screenshot_staging_id", screenshotStagingId);
    w.set(u"marker_x", markerX);
    w.set(u"marker_y", markerY);
    w.setIfPresent(u"screenshot_group", screenshotGroup);
    w.setIfPresent(u"screenshot_attachment_id", screenshotAttachmentId);
    w.setIfPresent(u"screenshot_sha256", screenshotSha256);
    w.setIfPresent(u"report_image_sha256", reportImageSha256);
}

RecordedTourCreateRequest RecordedTourCreateRequest::decode(const RecordReader &r)
{
    return {r.required<QString>(u"name"),
            r.required<QString>(u"summary"),
            r.required<QString>(u"description"),
            r.optional<qint64>(u"category_id"),
            r.required<QList<qint64>>(u"tag_ids"),
            r.required<QString>(u"url"),
            r.required<QList<RecordedTourStep>>(u"steps")};
}

void RecordedTourCreateRequest::encode(RecordWriter &w) const
{
    w.set(u"name", name);
    w.set(u"summary", summary);
    w.set(u"description", description);
    w.setIfPresent(u"category_id", categoryId);
    w.set(u"tag_ids", tagIds);
    w.set(u"url", url);
    w.set(u"steps", steps);
}

RecordedTourCreateResponse RecordedTourCreateResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"tour_id"), r.required<qint64>(u"step_count"),
            r.optional<QString>(u"write_date")};
}

void RecordedTourCreateResponse::encode(RecordWriter &w) const
{
    w.set(u"tour_id", tourId);
    w.set(u"step_count", stepCount);
    w.setIfPresent(u"write_date", writeDate);
}

RecordedTourListItem RecordedTourListItem::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"),
            r.required<QString>(u"name"),
            r.optional<QString>(u"summary"),
            r.value<qint64>(u"step_count", 0),
            r.optional<QString>(u"category_name"),
            r.value<QStringList>(u"tag_names", {}),
            r.value<QString>(u"write_date", {}),
            r.value<bool>(u"can_delete", true)};
}

void RecordedTourListItem::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.setIfPresent(u"summary", summary);
    w.set(u"step_count", stepCount);
    w.setIfPresent(u"category_name", categoryName);
    w.set(u"tag_names", tagNames);
    w.set(u"write_date", writeDate);
    w.set(u"can_delete", canDelete);
}

RecordedTourListResponse RecordedTourListResponse::decode(const RecordReader &r)
{
    return {r.required<QList<RecordedTourListItem>>(u"tours"), r.required<qint64>(u"total")};
}

void RecordedTourListResponse::encode(RecordWriter &w) const
{
    w.set(u"tours", tours);
    w.set(u"total", total);
}

RecordedTourFetchStep RecordedTourFetchStep::decode(const RecordReader &r)
{
    RecordedTourFetchStep s;
    s.stepId = r.required<qint64>(u"step_id");
    s.sequence = r.required<qint64>(u"sequence");
    s.displayType = r.optional<QString>(u"display_type");
    s.name = r.optional<QString>(u"name");
    s.content = r.optional<QString>(u"content");
    s.trigger = r.optional<QString>(u"trigger");
    s.run = r.optional<QString>(u"run");
    s.position = r.optional<QString>(u"position");
    s.elementInfo = r.optional<QString>(u"element_info");
    s.fragile = r.required<bool>(u"fragile");
    s.inModal = r.required<bool>(u"in_modal");
    s.stepUrl = r.optional<QString>(u"step_url");
    s.metaJson = r.optional<QString>(u"meta_json");
    s.appName = r.optional<QString>(u"app_name");
    s.screenshotUrl = r.optional<QString>(u"screenshot_url");
    s.screenshotId = r.optional<qint64>(u"screenshot_id");
    s.markerX = r.optional<double>(u"marker_x");
    s.markerY = r.optional<double>(u"marker_y");
    return s;
}

void RecordedTourFetchStep::encode(RecordWriter &w) const
{
    w.set(u"step_id", stepId);
    w.set(u"sequence", sequence);
    w.setIfPresent(u"display_type", displayType);
    w.setIfPresent(u"name", name);
    w.setIfPresent(u"content", content);
    w.setIfPresent(u"trigger", trigger);
    w.setIfPresent(u"run", run);
    w.setIfPresent(u"position", position);
    w.setIfPresent(u"element_info", elementInfo);
    w.set(u"fragile", fragile);
    w.set(u"in_modal", inModal);
    w.setIfPresent(u"step_url", stepUrl);
    w.setIfPresent(u"meta_json", metaJson);
    w.setIfPresent(u"app_name", appName);
    w.setIfPresent(u"screenshot_url", screenshotUrl);
    w.setIfPresent(u"screenshot_id", screenshotId);
    w.setIfPresent(u"marker_x", markerX);
    w.setIfPresent(u"marker_y", markerY);
}

RecordedTourFetchResponse RecordedTourFetchResponse::decode(const RecordReader &r)
{
    return {r.required<qint64>(u"id"),          r.required<QString>(u"name"),
            r.optional<QString>(u"summary"),    r.optional<QString>(u"description"),
            r.optional<qint64>(u"category_id"), r.value<QList<qint64>>(u"tag_ids", {}),
            r.required<QString>(u"url"),        r.required<QList<RecordedTourFetchStep>>(u"steps"),
            r.optional<QString>(u"write_date")};
}

void RecordedTourFetchResponse::encode(RecordWriter &w) const
{
    w.set(u"id", id);
    w.set(u"name", name);
    w.setIfPresent(u"summary", summary);
    w.setIfPresent(u"description", description);
    w.setIfPresent(u"category_id", categoryId);
    w.set(u"tag_ids", tagIds);
    w.set(u"url", url);
    w.set(u"steps", steps);
    w.setIfPresent(u"write_date", writeDate);
}

RecordedTourDeleteResponse RecordedTourDeleteResponse::decode(const RecordReader &r)
{
    return {r.required<bool>(u"deleted")};
}

void RecordedTourDeleteResponse::encode(RecordWriter &w) const
{
    w.set(u"deleted", deleted);
}
