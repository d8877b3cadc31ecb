#pragma once

#include <QProxyStyle>

// The desktop's style with the toolbar and menu bar extension arrows drawn rather
// than read: Qt's own are PNG files, and the first one read (every menu bar makes one)
// has Qt load each of its image plugins with their libraries, some 5 ms and 2 MiB of
// the first window's start. Everything else is the desktop's style as it is.
class ApplicationStyle : public QProxyStyle
{
public:
    // Over the style of that name (the one the application chose: the desktop's, or
    // the user's -style or QT_STYLE_OVERRIDE).
    explicit ApplicationStyle(const QString &baseStyle);

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
