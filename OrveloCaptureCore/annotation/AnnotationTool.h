#pragma once

#include <optional>

#include <QChar>
#include <QColor>
#include <QString>

// The editor's tools, each with the style the next mark made with it will get.
// Two tools are equal when they are the same kind: a red pen 3 wide equals a blue
// pen 8 wide. The document and the toolbar rely on this.
class AnnotationTool
{
public:
    enum class Kind {
        Callout,
        CalloutFilled,
        Pen,
        Highlighter,
        Arrow,
        Line,
        Text,
        NumberedStep,
        BlurRect,
        Rect,
        FilledRect,
        Ellipse,
        FilledEllipse,
        Redact,
        Select,
        Crop,
        Spotlight,
    };
    static constexpr int kindCount = 17;

    static AnnotationTool callout(const QColor &color, qreal fontSize);
    static AnnotationTool calloutFilled(const QColor &color, qreal fontSize);
    static AnnotationTool pen(const QColor &color, qreal width);
    static AnnotationTool highlighter(const QColor &color, qreal width);
    static AnnotationTool arrow(const QColor &color, qreal width);
    static AnnotationTool line(const QColor &color, qreal width);
    static AnnotationTool text(const QColor &color, qreal fontSize);
    static AnnotationTool numberedStep(const QColor &color);
    static AnnotationTool blurRect(qreal radius);
    static AnnotationTool rect(const QColor &color, qreal width);
    static AnnotationTool filledRect(const QColor &color);
    static AnnotationTool ellipse(const QColor &color, qreal width);
    static AnnotationTool filledEllipse(const QColor &color);
    static AnnotationTool redact(qreal width);
    static AnnotationTool select();
    static AnnotationTool crop();
    static AnnotationTool spotlight();

    // A tool of `kind` keeping only the style values that kind carries; the toolbar
    // builds tools this way from its controls.
    static AnnotationTool withStyle(Kind kind, const QColor &color, qreal width, qreal fontSize,
                                    qreal radius);

    Kind kind() const { return m_kind; }

    // Present only for the kinds that carry the value.
    std::optional<QColor> color() const;
    std::optional<qreal> width() const;
    std::optional<qreal> fontSize() const;
    std::optional<qreal> radius() const;

    static bool carriesColor(Kind kind);
    static bool carriesWidth(Kind kind);
    static bool carriesFontSize(Kind kind);
    static bool carriesRadius(Kind kind);

    // Display name ("Filled Callout") and the case-sensitive key that picks the tool.
    QString label() const { return label(m_kind); }
    QChar shortcutKey() const { return shortcutKey(m_kind); }
    static QString label(Kind kind);
    static QChar shortcutKey(Kind kind);
    static std::optional<Kind> kindForShortcutKey(QChar key);

    friend bool operator==(const AnnotationTool &a, const AnnotationTool &b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    explicit AnnotationTool(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QColor m_color;
    qreal m_width = 0;
    qreal m_fontSize = 0;
    qreal m_radius = 0;
};
