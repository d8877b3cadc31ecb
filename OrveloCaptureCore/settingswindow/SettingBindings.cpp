#include "settingswindow/SettingBindings.h"

#include "ui/OVCheckbox.h"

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
