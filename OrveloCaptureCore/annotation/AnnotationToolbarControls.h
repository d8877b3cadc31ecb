#pragma once

#include "AnnotationTool.h"
#include "ui/RX.h"

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QMenu;
class QSlider;

// The glyph the toolbar shows for a tool.
RX glyphForTool(AnnotationTool::Kind kind);

// One tool of the annotation toolbar: its glyph in a 38-point square, ringed in sky
// while its tool is the document's. Tool buttons never take keyboard focus, so an
// in-place text edit keeps it while the user switches tools.
class AnnotationToolButton : public QAbstractButton
{
    Q_OBJECT
public:
    AnnotationToolButton(AnnotationTool tool, QWidget *parent = nullptr);

    const AnnotationTool &tool() const { return m_tool; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // A disabled tool is drawn faint, ignores clicks and explains why in its tooltip.
    void setToolDisabled(bool disabled);
    bool isToolDisabled() const { return m_disabled; }

    QSize sizeHint() const override { return QSize(38, 38); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshTooltip();

    AnnotationTool m_tool;
    bool m_active = false;
    bool m_disabled = false;
};

// Two variants of one tool (outlined and filled): the main half applies the variant
// in use, the chevron opens a menu with both.
class SplitToolButton : public QWidget
{
    Q_OBJECT
public:
    SplitToolButton(AnnotationTool primary, AnnotationTool secondary, QWidget *parent = nullptr);

    // The document's tool; decides the variant shown and the highlight.
    void setSelectedTool(const AnnotationTool &tool);
    bool isActive() const;
    // The secondary variant while it is the document's tool, else the primary one.
    AnnotationTool activeTool() const;
    const AnnotationTool &primaryTool() const { return m_primary; }
    const AnnotationTool &secondaryTool() const { return m_secondary; }

    QAbstractButton *mainButton() const { return m_main; }
    QAbstractButton *chevronButton() const { return m_chevron; }
    QMenu *styleMenu() const { return m_menu; }

Q_SIGNALS:
    void toolChosen(const AnnotationTool &tool);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AnnotationTool m_primary;
    AnnotationTool m_secondary;
    AnnotationTool m_selected;
    QAbstractButton *m_main;
    QAbstractButton *m_chevron;
    QMenu *m_menu;
};

// A glyph-only button (undo, redo, legend).
class ToolbarIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    ToolbarIconButton(RX icon, const QString &tooltip, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(34, 38); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RX m_icon;
};

// The dashed vertical rule between groups of the toolbar.
class ToolbarDivider : public QWidget
{
public:
    explicit ToolbarDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(12, 28); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A round colour swatch; ringed in sky while it is the chosen colour.
class ColorSwatchButton : public QAbstractButton
{
    Q_OBJECT
public:
    ColorSwatchButton(QColor color, int diameter, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override { return QSize(m_diameter + 4, m_diameter + 4); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    bool m_chosen = false;
};

// A labelled slider of the toolbar: a leading glyph, a slider on a stepped range and
// the value as a whole number with its suffix. A value outside the range shows as it
// is in the label while the slider rests at its end.
class ToolbarSlider : public QWidget
{
    Q_OBJECT
public:
    ToolbarSlider(const QString &glyph, qreal minimum, qreal maximum, qreal step,
                  const QString &suffix, int sliderWidth, QWidget *parent = nullptr);

    void setRange(qreal minimum, qreal maximum);
    // Shows a value without reporting it.
    void setValue(qreal value);
    qreal value() const { return m_value; }
    qreal minimum() const { return m_minimum; }
    qreal maximum() const { return m_maximum; }
    QString labelText() const;
    QSlider *slider() const { return m_slider; }

Q_SIGNALS:
    // The user moved the slider.
    void valueEdited(qreal value);

private:
    void showValue();

    qreal m_minimum;
    qreal m_maximum;
    qreal m_step;
    qreal m_value = 0;
    QString m_suffix;
    QSlider *m_slider;
    QLabel *m_label;
};
