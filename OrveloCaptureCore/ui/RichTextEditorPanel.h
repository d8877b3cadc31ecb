#pragma once

#include <functional>

#include <QPointF>
#include <QWidget>

class OVButton;
class RichTextArea;
class RichTextController;
class RichTextToolbar;

// A floating rich-text editor panel, 380 points wide, shown by its owner over the
// owner's content: a draggable header with the title, the toolbar, a 200-point text
// area, and Cancel and Save. Nothing is reported while the user types: Save hands over
// the fragment at that moment, Cancel and Esc hand over nothing. The panel never closes
// itself; the owner removes it in both cases.
class RichTextEditorPanel : public QWidget
{
    Q_OBJECT
public:
    RichTextEditorPanel(const QString &title, const QString &initialHTML,
                        std::function<void(const QString &)> onSave, std::function<void()> onCancel,
                        QWidget *parent = nullptr);

    RichTextController &controller() const { return *m_controller; }
    RichTextArea *textArea() const { return m_area; }
    RichTextToolbar *toolbar() const { return m_toolbar; }
    OVButton *saveButton() const { return m_save; }
    OVButton *cancelButton() const { return m_cancel; }
    QWidget *header() const { return m_header; }

    // How far the user has dragged the panel from where its owner put it.
    QPointF offset() const { return m_offset; }

    static constexpr int panelWidth = 380;
    // Movement before a press on the header becomes a drag.
    static constexpr qreal dragThreshold = 10;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshColors();

    RichTextController *m_controller;
    QWidget *m_header;
    RichTextToolbar *m_toolbar;
    RichTextArea *m_area;
    QWidget *m_actions;
    OVButton *m_cancel;
    OVButton *m_save;
    QPointF m_offset;
    QPointF m_pressAt;
    QPointF m_offsetAtPress;
    bool m_pressed = false;
    bool m_dragging = false;
};
