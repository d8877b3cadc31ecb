#include "AnnotationTool.h"

#include <array>

namespace {

enum Carries : unsigned { None = 0, Color = 1, Width = 2, FontSize = 4, Radius = 8 };

struct ToolInfo
{
    const char16_t *label;
    char16_t key;
    unsigned carries;
};

constexpr std::array<ToolInfo, AnnotationTool::kindCount> tools = {{
    {u"Callout", u'g', Color | FontSize},
    {u"Filled Callout", u'G', Color | FontSize},
    {u"Pen", u'p', Color | Width},
    {u"Highlighter", u'h', Color | Width},
    {u"Arrow", u'a', Color | Width},
    {u"Line", u'l', Color | Width},
    {u"Text", u't', Color | FontSize},
    {u"Step", u's', Color},
    {u"Blur", u'b', Radius},
    {u"Rectangle", u'r', Color | Width},
    {u"Filled Rect", u'f', Color},
    {u"Ellipse", u'e', Color | Width},
    {u"Filled Ellipse", u'E', Color},
    {u"Redact", u'x', Width},
    {u"Select", u'v', None},
    {u"Crop", u'c', None},
    {u"Spotlight", u'o', None},
}};

const ToolInfo &info(AnnotationTool::Kind kind)
{
    return tools[size_t(kind)];
}

} // namespace

AnnotationTool AnnotationTool::withStyle(Kind kind, const QColor &color, qreal width,
                                         qreal fontSize, qreal radius)
{
    AnnotationTool tool(kind);
    const unsigned carries = info(kind).carries;
    if (carries & Color)
        tool.m_color = color;
    if (carries & Width)
        tool.m_width = width;
    if (carries & FontSize)
        tool.m_fontSize = fontSize;
    if (carries & Radius)
        tool.m_radius = radius;
    return tool;
}

AnnotationTool AnnotationTool::callout(const QColor &color, qreal fontSize)
{
    return withStyle(Kind::Callout, color, 0, fontSize, 0);
}
AnnotationTool AnnotationTool::calloutFilled(const QColor &color, qreal fontSize)
{
    return withStyle(Kind::CalloutFilled, color, 0, fontSize, 0);
}
AnnotationTool AnnotationTool::pen(const QColor &color, qreal width)
{
    return withStyle(Kind::Pen, color, width, 0, 0);
}
AnnotationTool AnnotationTool::highlighter(const QColor &color, qreal width)
{
    return withStyle(Kind::Highlighter, color, width, 0, 0);
}
AnnotationTool AnnotationTool::arrow(const QColor &color, qreal width)
{
    return withStyle(Kind::Arrow, color, width, 0, 0);
}
AnnotationTool AnnotationTool::line(const QColor &color, qreal width)
{
    return withStyle(Kind::Line, color, width, 0, 0);
}
AnnotationTool AnnotationTool::text(const QColor &color, qreal fontSize)
{
    return withStyle(Kind::Text, color, 0, fontSize, 0);
}
AnnotationTool AnnotationTool::numberedStep(const QColor &color)
{
    return withStyle(Kind::NumberedStep, color, 0, 0, 0);
}
AnnotationTool AnnotationTool::blurRect(qreal radius)
{
    return withStyle(Kind::BlurRect, QColor(), 0, 0, radius);
}
AnnotationTool AnnotationTool::rect(const QColor &color, qreal width)
{
    return withStyle(Kind::Rect, color, width, 0, 0);
}
AnnotationTool AnnotationTool::filledRect(const QColor &color)
{
    return withStyle(Kind::FilledRect, color, 0, 0, 0);
}
AnnotationTool AnnotationTool::ellipse(const QColor &color, qreal width)
{
    return withStyle(Kind::Ellipse, color, width, 0, 0);
}
AnnotationTool AnnotationTool::filledEllipse(const QColor &color)
{
    return withStyle(Kind::FilledEllipse, color, 0, 0, 0);
}
AnnotationTool AnnotationTool::redact(qreal width)
{
    return withStyle(Kind::Redact, QColor(), width, 0, 0);
}
AnnotationTool AnnotationTool::select()
{
    return AnnotationTool(Kind::Select);
}
AnnotationTool AnnotationTool::crop()
{
    return AnnotationTool(Kind::Crop);
}
AnnotationTool AnnotationTool::spotlight()
{
    return AnnotationTool(Kind::Spotlight);
}

std::optional<QColor> AnnotationTool::color() const
{
    return carriesColor(m_kind) ? std::optional(m_color) : std::nullopt;
}
std::optional<qreal> AnnotationTool::width() const
{
    return carriesWidth(m_kind) ? std::optional(m_width) : std::nullopt;
}
std::optional<qreal> AnnotationTool::fontSize() const
{
    return carriesFontSize(m_kind) ? std::optional(m_fontSize) : std::nullopt;
}
std::optional<qreal> AnnotationTool::radius() const
{
    return carriesRadius(m_kind) ? std::optional(m_radius) : std::nullopt;
}

bool AnnotationTool::carriesColor(Kind kind)
{
    return info(kind).carries & Color;
}
bool AnnotationTool::carriesWidth(Kind kind)
{
    return info(kind).carries & Width;
}
bool AnnotationTool::carriesFontSize(Kind kind)
{
    return info(kind).carries & FontSize;
}
bool AnnotationTool::carriesRadius(Kind kind)
{
    return info(kind).carries & Radius;
}

QString AnnotationTool::label(Kind kind)
{
    return QString::fromUtf16(info(kind).label);
}

QChar AnnotationTool::shortcutKey(Kind kind)
{
    return QChar(info(kind).key);
}

std::optional<AnnotationTool::Kind> AnnotationTool::kindForShortcutKey(QChar key)
{
    for (size_t i = 0; i < tools.size(); ++i) {
        if (QChar(tools[i].key) == key)
            return Kind(i);
    }
    return std::nullopt;
}
