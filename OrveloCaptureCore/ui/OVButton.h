#pragma once

#include "ui/OVButtonStyle.h"
#include "ui/RX.h"

#include <optional>

#include <QAbstractButton>

class QTimer;

// A push button in the kit's look (see OVButtonStyle). Its label is a text, an icon
// glyph, or both. The palette mirrors what is drawn: Button is the fill of the current
// state (pressed or not), ButtonText the label colour and Mid the border.
class OVButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OVButton(const QString &text, OVButtonStyle style = {}, QWidget *parent = nullptr);
    OVButton(RX icon, OVButtonStyle style, QWidget *parent = nullptr);
    // A small button of `kind` with a tooltip, as toolbars and top bars use them.
    static OVButton *small(const QString &text, OVButtonKind kind, const QString &toolTip,
                           QWidget *parent);

    OVButtonStyle buttonStyle() const { return m_style; }
    void setButtonStyle(OVButtonStyle style);

    // An icon before the text; it keeps its own colour (OV.ink when none is given).
    void setLabelIcon(std::optional<RX> icon, qreal size = 14,
                      std::optional<OVDynamicColor> color = std::nullopt);
    std::optional<RX> labelIcon() const { return m_icon; }

    // A second text after the label in a face and colour of its own, such as the keys of
    // the button's shortcut; an empty hint shows nothing.
    void setTrailingHint(const QString &hint, const QFont &font = QFont(),
                         std::optional<OVDynamicColor> color = std::nullopt);
    QString trailingHint() const { return m_hint; }

    // A turning ring in the icon's place (the button keeps its size), for a button whose
    // work is under way; the button needs an icon for it to show.
    void setBusy(bool busy);
    bool isBusy() const { return m_busyTimer != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF labelSize() const;
    void refreshPalette();

    OVButtonStyle m_style;
    std::optional<RX> m_icon;
    qreal m_iconSize = 14;
    QTimer *m_busyTimer = nullptr;
    int m_busyAngle = 0;
    std::optional<OVDynamicColor> m_iconColor;
    QString m_hint;
    QFont m_hintFont;
    std::optional<OVDynamicColor> m_hintColor;
};
