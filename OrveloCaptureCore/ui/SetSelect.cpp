#include "ui/SetSelect.h"

#include "ui/Appearance.h"
#include "ui/OrveloType.h"

SetSelect::SetSelect(QList<SetSelectOption> options, std::function<QString()> read,
                     std::function<void(const QString &)> write, QWidget *parent)
    : QComboBox(parent), m_read(std::move(read)), m_write(std::move(write))
{
    setFont(OrveloType::face(OrveloFace::PoppinsRegular, 13));
    // Expanding up to the cap: inside a row it starts at the control column and stops
    // short of a wide window's edge.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumWidth(maxWidth);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const SetSelectOption &option : options)
        addItem(option.label, option.value);
    refresh();
    // `activated` comes only from the user; setCurrentIndex in refresh() never writes.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        if (m_write)
            m_write(itemData(index).toString());
        // The writer may have stored something else (a clamped number, a refusal).
        refresh();
    });
}

void SetSelect::refresh()
{
    setCurrentIndex(m_read ? findData(m_read()) : -1);
}

bool SetSelect::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QComboBox::event(event);
}
