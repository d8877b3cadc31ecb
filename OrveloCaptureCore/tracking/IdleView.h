#pragma once

#include <optional>

#include <QWidget>

class QComboBox;
class QPushButton;
class TrackingState;

// The timer panel while no timer runs: pick a server project and optionally one of its
// tasks, then "Start Tracking". Holds only its two choices, empty each time it is made;
// loads the projects each time it is shown.
class IdleView : public QWidget
{
    Q_OBJECT
public:
    explicit IdleView(TrackingState &state, QWidget *parent = nullptr);

    std::optional<qint64> selectedProjectId() const { return m_projectId; }
    std::optional<qint64> selectedTaskId() const { return m_taskId; }
    void selectProject(std::optional<qint64> projectId);
    void selectTask(std::optional<qint64> taskId);

    QComboBox *projectPicker() const { return m_projectPicker; }
    QComboBox *taskPicker() const { return m_taskPicker; }
    QPushButton *startButton() const { return m_startButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void refresh();
    bool canStart() const;

    TrackingState &m_state;
    std::optional<qint64> m_projectId;
    std::optional<qint64> m_taskId;
    QComboBox *m_projectPicker = nullptr;
    QComboBox *m_taskPicker = nullptr;
    QPushButton *m_startButton = nullptr;
};
