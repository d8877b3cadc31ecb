#pragma once

#include <optional>

#include <QWidget>

class TokenLabel;

// A row of a settings form: the label right-aligned in a fixed column, the control after
// it in the remaining width, an optional faint hint under the control, and a hairline
// along the bottom edge (drawn by every row, the last of a section too).
class SetRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelColumnWidth = 150;
    static constexpr int labelGap = 12;
    static constexpr int hintIndent = labelColumnWidth + labelGap;
    static constexpr int lineSpacing = 3;
    static constexpr int verticalPadding = 7;

    // Without a hint the row has no hint line; an empty hint still has one. The control
    // is reparented to the row.
    SetRow(const QString &label, const std::optional<QString> &hint, QWidget *control,
           QWidget *parent = nullptr);

    TokenLabel *label() const { return m_label; }
    QWidget *control() const { return m_control; }
    // Null without a hint.
    TokenLabel *hint() const { return m_hint; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TokenLabel *m_label;
    QWidget *m_control;
    TokenLabel *m_hint = nullptr;
};
