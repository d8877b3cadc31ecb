#pragma once

#include "mainwindow/CaptureSections.h"

#include <QWidget>

// The main window's record section: the recording menu, a divider and the recordings
// gallery. It never shows an annotation editor.
class RecordSectionView : public QWidget
{
    Q_OBJECT
public:
    explicit RecordSectionView(const CaptureSections &sections, QWidget *parent = nullptr);

    // Null where screen recording gave none.
    QWidget *menu() const { return m_menu; }
    QWidget *gallery() const { return m_gallery; }

private:
    QWidget *m_menu = nullptr;
    QWidget *m_gallery = nullptr;
};
