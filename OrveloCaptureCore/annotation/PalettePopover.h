#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class ColorSwatchButton;
class QAbstractButton;

// The "More colours" popup: the eight palette colours and a swatch that opens the
// colour chooser for any other colour. Choosing a colour either way closes the popup
// and reports it.
class PalettePopover : public QWidget
{
    Q_OBJECT
public:
    PalettePopover(const QList<QColor> &palette, QWidget *parent = nullptr);

    void setSelected(const QColor &color);
    QColor selected() const { return m_selected; }
    QList<ColorSwatchButton *> swatches() const { return m_swatches; }
    QAbstractButton *customButton() const { return m_custom; }

Q_SIGNALS:
    void picked(const QColor &color);

private:
    void pick(const QColor &color);

    QColor m_selected;
    QList<ColorSwatchButton *> m_swatches;
    QAbstractButton *m_custom;
};
