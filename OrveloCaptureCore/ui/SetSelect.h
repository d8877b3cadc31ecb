#pragma once

#include <functional>

#include <QComboBox>
#include <QList>
#include <QString>

struct SetSelectOption
{
    QString value;
    QString label;
};

// A pop-up select over value and label pairs, bound through a reader and a writer so
// the caller can store the value in its own type. The item shown is the one whose value
// equals what `read` gives; with no such item none is shown. Only the user's choice
// writes, and the select never picks a default nor corrects a value it does not know.
// Values are expected to be unique.
class SetSelect : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 280;

    SetSelect(QList<SetSelectOption> options, std::function<QString()> read,
              std::function<void(const QString &)> write, QWidget *parent = nullptr);

    // Shows the bound value again, after it changed elsewhere.
    void refresh();

protected:
    bool event(QEvent *event) override;

private:
    std::function<QString()> m_read;
    std::function<void(const QString &)> m_write;
};
