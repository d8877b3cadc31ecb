#include "settingswindow/SettingBindings.h"

#include "ui/LinuxWording.h"
#include "ui/OVCheckbox.h"
#include "ui/SetRow.h"
#include "ui/SetSection.h"

#include <QVBoxLayout>

OVCheckbox *boundCheckbox(const QString &label, const std::function<bool()> &read,
                          std::function<void(bool)> write, QWidget *parent)
{
    auto *box = new OVCheckbox(label, read(), parent);
    QObject::connect(box, &OVCheckbox::toggled, box,
                     [write = std::move(write)](bool on) { write(on); });
    return box;
}

QString integerText(int value)
{
    return QString::number(value);
}

int integerFromText(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

SetSelect *integerSelect(QList<SetSelectOption> options, std::function<int()> read,
                         std::function<void(int)> write, int fallback, QWidget *parent)
{
    return new SetSelect(
        std::move(options), [read = std::move(read)] { return integerText(read()); },
        [write = std::move(write), fallback](const QString &text) {
            write(integerFromText(text, fallback));
        },
        parent);
}

void addRow(SetSection *section, const QString &name, const QString &label,
            const std::optional<QString> &hint, QWidget *control)
{
    control->setObjectName(name);
    std::optional<QString> shownHint;
    if (hint)
        shownHint = linuxWording(*hint);
    auto *row = new SetRow(label, shownHint, control, section->card());
    row->setObjectName(name + QStringLiteral("Row"));
    section->addRow(row);
}

SetSection *addSection(QVBoxLayout *form, const QString &name, const QString &title)
{
    auto *section = new SetSection(title, form->parentWidget());
    section->setObjectName(name);
    form->addWidget(section);
    return section;
}
