#include "PalettePopover.h"

#include "AnnotationToolbarControls.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

PalettePopover::PalettePopover(const QList<QColor> &palette, QWidget *parent)
    : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("palettePopover"));
    setFixedWidth(140);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(6);
    for (qsizetype i = 0; i < palette.size(); ++i) {
        auto *swatch = new ColorSwatchButton(palette[i], 24, this);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, color = palette[i]] { pick(color); });
        grid->addWidget(swatch, int(i / 4), int(i % 4), Qt::AlignCenter);
        m_swatches.append(swatch);
    }
    column->addLayout(grid);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);

    auto *custom = new ColorSwatchButton(Qt::white, 24, this);
    custom->setObjectName(QStringLiteral("customColor"));
    custom->setToolTip(QStringLiteral("Custom color"));
    m_custom = custom;
    column->addWidget(custom, 0, Qt::AlignCenter);
    connect(custom, &QAbstractButton::clicked, this, [this] {
        // The chooser outlives the popup, which closes as the chooser takes focus.
        QPointer<PalettePopover> self(this);
        auto *dialog = new QColorDialog(m_selected, parentWidget());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::DontUseNativeDialog);
        connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor &color) {
            if (self)
                self->pick(color.toRgb());
        });
        dialog->open();
    });
}

void PalettePopover::setSelected(const QColor &color)
{
    m_selected = color;
    for (ColorSwatchButton *swatch : std::as_const(m_swatches))
        swatch->setChosen(swatch->color() == color);
}

void PalettePopover::pick(const QColor &color)
{
    setSelected(color);
    hide();
    Q_EMIT picked(color);
}
