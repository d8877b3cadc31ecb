#include "tracking/IdleView.h"

#include "tracking/TrackingState.h"
#include "tracking/TrackingView.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/TokenLabel.h"

#include <QComboBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

constexpr int panelPadding = 16;
constexpr int panelSpacing = 12;
constexpr int sectionSpacing = 4;
constexpr qreal sectionTitleSize = 10;
// The pickers ask for this many characters whatever the names: the popover is 300
// pixels wide and a long project name must not widen it.
constexpr int pickerContentsLength = 16;

// A picker whose closed face cuts the chosen name with an ellipsis; the open list
// shows names whole as far as they fit.
class ElidingComboBox : public QComboBox
{
public:
    explicit ElidingComboBox(QWidget *parent) : QComboBox(parent)
    {
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(pickerContentsLength);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QWidget *section(const QString &title, QComboBox *picker, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    QFont font = OrveloType::system(sectionTitleSize);
    font.setWeight(QFont::DemiBold);
    layout->addWidget(new TokenLabel(title, OV::inkSoft, font, box));
    layout->addWidget(picker);
    return box;
}

std::optional<qint64> idOf(const QComboBox *picker, int row)
{
    const QVariant id = row >= 0 ? picker->itemData(row) : QVariant();
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

// Fills `picker` with the empty choice and `rows`, keeping `chosen` shown; an id no
// longer among the rows shows no row at all, as the choice still stands.
template <typename Row>
void fill(QComboBox *picker, const QString &none, const QList<Row> &rows,
          std::optional<qint64> chosen)
{
    const QSignalBlocker quiet(picker);
    picker->clear();
    picker->addItem(none);
    int current = chosen ? -1 : 0;
    for (const Row &row : rows) {
        picker->addItem(row.name, QVariant::fromValue(row.id));
        picker->setItemData(picker->count() - 1, row.name, Qt::ToolTipRole);
        if (chosen == row.id)
            current = picker->count() - 1;
    }
    picker->setCurrentIndex(current);
    picker->setToolTip(current > 0 ? picker->itemText(current) : QString());
}

} // namespace

IdleView::IdleView(TrackingState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("idleView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    layout->setSpacing(panelSpacing);

    m_projectPicker = new ElidingComboBox(this);
    m_projectPicker->setObjectName(QStringLiteral("projectPicker"));
    m_projectPicker->setAccessibleName(QStringLiteral("Project"));
    layout->addWidget(section(QStringLiteral("PROJECT"), m_projectPicker, this));

    m_taskPicker = new ElidingComboBox(this);
    m_taskPicker->setObjectName(QStringLiteral("taskPicker"));
    m_taskPicker->setAccessibleName(QStringLiteral("Task"));
    layout->addWidget(section(QStringLiteral("TASK"), m_taskPicker, this));

    m_startButton = TrackingView::prominentButton(QStringLiteral("Start Tracking"),
                                                  QColor::fromRgbF(0.13f, 0.71f, 0.45f), this);
    m_startButton->setObjectName(QStringLiteral("startTracking"));
    layout->addWidget(m_startButton);

    connect(m_projectPicker, &QComboBox::activated, this,
            [this](int row) { selectProject(idOf(m_projectPicker, row)); });
    connect(m_taskPicker, &QComboBox::activated, this,
            [this](int row) { selectTask(idOf(m_taskPicker, row)); });
    connect(m_startButton, &QPushButton::clicked, this, &IdleView::start);
    connect(&m_state, &TrackingState::projectsChanged, this, &IdleView::refresh);
    // Only the button: rebuilding the pickers would disturb one the user has open.
    connect(&m_state, &TrackingState::opsInFlightChanged, this,
            [this] { m_startButton->setEnabled(canStart()); });
    refresh();
}

void IdleView::selectProject(std::optional<qint64> projectId)
{
    // Picking the chosen project again keeps its task.
    if (projectId != m_projectId) {
        m_projectId = projectId;
        m_taskId.reset();
    }
    refresh();
}

void IdleView::selectTask(std::optional<qint64> taskId)
{
    m_taskId = taskId;
    refresh();
}

void IdleView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each opening reloads; the pickers keep the former list meanwhile.
    if (!event->spontaneous()) {
        auto load = m_state.loadProjects();
        Q_UNUSED(load);
    }
}

void IdleView::refresh()
{
    const QList<Project> &projects = m_state.projects();
    const Project *project = nullptr;
    for (const Project &candidate : projects) {
        if (m_projectId == candidate.id) {
            project = &candidate;
            break;
        }
    }
    fill(m_projectPicker, QStringLiteral("Select a project..."), projects, m_projectId);
    fill(m_taskPicker, QStringLiteral("Select a task..."),
         project ? project->tasks : QList<ProjectTask>(), m_taskId);
    m_taskPicker->parentWidget()->setEnabled(project && !project->tasks.isEmpty());
    m_startButton->setEnabled(canStart());
}

bool IdleView::canStart() const
{
    // One timer operation at a time: a second press would open a second session.
    return m_projectId.has_value() && m_state.opsInFlight() == 0;
}

void IdleView::start()
{
    // A project dropped by a reload still starts, by its remembered ids and without
    // names.
    QString projectName;
    QString taskName;
    for (const Project &project : m_state.projects()) {
        if (m_projectId != project.id)
            continue;
        projectName = project.name;
        for (const ProjectTask &task : project.tasks) {
            if (m_taskId == task.id) {
                taskName = task.name;
                break;
            }
        }
        break;
    }
    auto operation = m_state.startTracking(m_projectId, m_taskId, projectName, taskName);
    Q_UNUSED(operation);
}
