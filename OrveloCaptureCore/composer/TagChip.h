#pragma once

#include "ui/OVDynamicColor.h"

#include <functional>

#include <QWidget>

class QAbstractButton;

// One selected tag: its name and a remove button on a capsule tinted with the tag's
// colour (the sky token when the stored colour does not parse).
class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &name, const QString &colorHex, std::function<void()> onRemove,
            QWidget *parent = nullptr);

    QString name() const { return m_name; }
    OVDynamicColor color() const { return m_color; }
    QAbstractButton *removeButton() const { return m_remove; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    OVDynamicColor m_color;
    QAbstractButton *m_remove;
};
