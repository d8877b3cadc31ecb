#include "ui/RX.h"

namespace {

struct Entry
{
    RX::Glyph glyph;
    const char *name;
};

// Declaration order, which is also the order of allCases().
constexpr Entry entries[] = {
    {RX::crop, "crop"},
    {RX::camera, "camera"},
    {RX::vidicon, "vidicon"},
    {RX::route, "route"},
    {RX::fileList3, "fileList3"},
    {RX::question, "question"},
    {RX::settings3, "settings3"},
    {RX::user, "user"},
    {RX::fullscreen, "fullscreen"},
    {RX::window, "window"},
    {RX::computer, "computer"},
    {RX::recordCircle, "recordCircle"},
    {RX::imageAdd, "imageAdd"},
    {RX::folderAdd, "folderAdd"},
    {RX::refresh, "refresh"},
    {RX::upload2, "upload2"},
    {RX::scissors, "scissors"},
    {RX::timer, "timer"},
    {RX::play, "play"},
    {RX::mic, "mic"},
    {RX::search, "search"},
    {RX::global, "global"},
    {RX::pencil, "pencil"},
    {RX::markPen, "markPen"},
    {RX::arrowRight, "arrowRight"},
    {RX::subtract, "subtract"},
    {RX::text, "text"},
    {RX::chat1, "chat1"},
    {RX::listOrdered, "listOrdered"},
    {RX::checkboxBlank, "checkboxBlank"},
    {RX::circle, "circle"},
    {RX::grid, "grid"},
    {RX::contrastDrop, "contrastDrop"},
    {RX::focus3, "focus3"},
    {RX::eyeOff, "eyeOff"},
    {RX::palette, "palette"},
    {RX::eraser, "eraser"},
    {RX::image, "image"},
    {RX::keyboard, "keyboard"},
    {RX::flashlight, "flashlight"},
    {RX::cloud, "cloud"},
    {RX::tools, "tools"},
    {RX::information, "information"},
    {RX::cursor, "cursor"},
    {RX::checkboxFill, "checkboxFill"},
    {RX::circleFill, "circleFill"},
    {RX::closeFill, "closeFill"},
    {RX::closeCircleFill, "closeCircleFill"},
    {RX::arrowGoBack, "arrowGoBack"},
    {RX::arrowGoForward, "arrowGoForward"},
    {RX::errorWarning, "errorWarning"},
    {RX::errorWarningFill, "errorWarningFill"},
    {RX::checkboxCircleFill, "checkboxCircleFill"},
    {RX::checkboxCircleLine, "checkboxCircleLine"},
    {RX::stopFill, "stopFill"},
    {RX::pauseFill, "pauseFill"},
    {RX::attachment, "attachment"},
    {RX::fileCopy, "fileCopy"},
    {RX::download2, "download2"},
    {RX::save, "save"},
    {RX::shareForward, "shareForward"},
    {RX::pushpin, "pushpin"},
    {RX::arrowRightUp, "arrowRightUp"},
    {RX::externalLink, "externalLink"},
    {RX::volumeUp, "volumeUp"},
    {RX::volumeMute, "volumeMute"},
    {RX::micOff, "micOff"},
    {RX::arrowDownS, "arrowDownS"},
    {RX::arrowRightS, "arrowRightS"},
    {RX::arrowLeftS, "arrowLeftS"},
    {RX::film, "film"},
    {RX::clipboard, "clipboard"},
    {RX::listCheck, "listCheck"},
    {RX::inbox, "inbox"},
    {RX::link, "link"},
    {RX::fontSize, "fontSize"},
    {RX::sun, "sun"},
    {RX::sunFill, "sunFill"},
    {RX::shieldKeyhole, "shieldKeyhole"},
    {RX::draggable, "draggable"},
    {RX::dragMove, "dragMove"},
    {RX::deleteBin, "deleteBin"},
    {RX::file, "file"},
    {RX::image2, "image2"},
    {RX::sip, "sip"},
    {RX::eye, "eye"},
};

} // namespace

std::optional<RX> RX::fromRawValue(QStringView text)
{
    if (text.size() != 1)
        return std::nullopt;
    for (const Entry &entry : entries) {
        if (entry.glyph == text.front().unicode())
            return RX(entry.glyph);
    }
    return std::nullopt;
}

const QList<RX> &RX::allCases()
{
    static const QList<RX> cases = [] {
        QList<RX> list;
        for (const Entry &entry : entries)
            list.append(RX(entry.glyph));
        return list;
    }();
    return cases;
}

QString RX::caseName() const
{
    for (const Entry &entry : entries) {
        if (entry.glyph == m_glyph)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

RX RX::forTool(AnnotationToolKind tool)
{
    switch (tool) {
    case AnnotationToolKind::callout:
    case AnnotationToolKind::calloutFilled:
        return chat1;
    case AnnotationToolKind::pen:
        return pencil;
    case AnnotationToolKind::highlighter:
        return markPen;
    case AnnotationToolKind::arrow:
        return arrowRight;
    case AnnotationToolKind::line:
        return subtract;
    case AnnotationToolKind::text:
        return text;
    case AnnotationToolKind::numberedStep:
        return listOrdered;
    case AnnotationToolKind::blurRect:
        return contrastDrop;
    case AnnotationToolKind::rect:
        return checkboxBlank;
    case AnnotationToolKind::filledRect:
        return checkboxFill;
    case AnnotationToolKind::ellipse:
        return circle;
    case AnnotationToolKind::filledEllipse:
        return circleFill;
    case AnnotationToolKind::redact:
        return eyeOff;
    case AnnotationToolKind::select:
        return cursor;
    case AnnotationToolKind::crop:
        return crop;
    case AnnotationToolKind::spotlight:
        return focus3;
    }
    return crop;
}
