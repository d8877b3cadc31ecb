#include "composer/ComposerSession.h"

#include "capture/CaptureHotkeyManager.h"
#include "composer/ComposerDialogs.h"
#include "settings/SettingsStore.h"
#include "foundation/SerialExecutor.h"
#include "tours/TourLocalStore.h"

#include <algorithm>
#include <exception>

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcOutline, "com.orvelo.capture.TourComposerView")

const QString stepTokenPrefix = QStringLiteral("step:");

qsizetype indexOfShot(const TourLocalMetadata &tour, const QString &shotId)
{
    for (qsizetype i = 0; i < tour.shots.size(); ++i) {
        if (tour.shots[i].id == shotId)
            return i;
    }
    return -1;
}

bool isStep(const TourLocalMetadata &tour, int globalIndex)
{
    return globalIndex >= 0 && globalIndex < tour.steps.size();
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// --- shots and sections ---

QString ComposerSession::defaultShotTitle(const QString &shotId) const
{
    return QStringLiteral("Screenshot %1").arg(metadata().screenshotNumber(shotId));
}

QString ComposerSession::shotTitle(const QString &shotId) const
{
    const qsizetype index = indexOfShot(metadata(), shotId);
    if (index < 0)
        return defaultShotTitle(shotId);
    const TourShot &shot = metadata().shots[index];
    if (shot.isSection())
        return shot.label;
    if (shot.customName && !shot.customName->isEmpty())
        return *shot.customName;
    return defaultShotTitle(shotId);
}

std::optional<QString> ComposerSession::customNameFor(const QString &typed)
{
    if (std::all_of(typed.cbegin(), typed.cend(), isSpaceOrTab))
        return std::nullopt;
    return typed;
}

void ComposerSession::addSection()
{
    TourShot section;
    section.label = newSectionLabel;
    section.kindRaw = TourShot::sectionKind;
    edit([section](TourLocalMetadata &tour) { tour.shots.append(section); });
}

void ComposerSession::deleteShot(const QString &shotId)
{
    const bool existed = indexOfShot(metadata(), shotId) >= 0;
    m_inlineEditingStep.reset();
    // Clearing the selection in the same edit flushes the screenshot shown until now,
    // unless it is the one going.
    applyEdit(
        [shotId](TourLocalMetadata &tour) {
            tour.steps.removeIf(
                [&shotId](const TourLocalStep &step) { return step.shotId == shotId; });
            tour.shots.removeIf([&shotId](const TourShot &shot) { return shot.id == shotId; });
        },
        std::nullopt);
    if (m_documents.remove(shotId) > 0) {
        m_flushedRevisions.remove(shotId);
        Q_EMIT documentsChanged();
    }
    Q_EMIT outlineStateChanged();
    if (existed)
        removeShotFiles(shotId);
}

QCoro::Task<> ComposerSession::removeShotFiles(QString shotId)
{
    // Queued behind the record's write and ahead of the repack the edit scheduled.
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    auto job = [store, shotId]() -> QCoro::Task<> { co_await store->removeShotFiles(shotId); };
    try {
        co_await writes->run(job);
    } catch (const std::exception &error) {
        qCCritical(lcOutline, "Could not remove the files of a deleted shot: %s", error.what());
    } catch (...) {
        qCCritical(lcOutline, "Could not remove the files of a deleted shot");
    }
}

void ComposerSession::toggleCollapse(const QString &shotId)
{
    if (!m_collapsedShots.remove(shotId))
        m_collapsedShots.insert(shotId);
    Q_EMIT outlineStateChanged();
}

QString ComposerSession::shotLabel(const QString &shotId) const
{
    const qsizetype index = indexOfShot(metadata(), shotId);
    return index < 0 ? QString() : metadata().shots[index].label;
}

void ComposerSession::setShotLabel(const QString &shotId, const QString &label)
{
    if (indexOfShot(metadata(), shotId) < 0)
        return;
    edit([shotId, label](TourLocalMetadata &tour) {
        tour.shots[indexOfShot(tour, shotId)].label = label;
    });
}

QString ComposerSession::shotCustomName(const QString &shotId) const
{
    const qsizetype index = indexOfShot(metadata(), shotId);
    return index < 0 ? QString() : metadata().shots[index].customName.value_or(QString());
}

void ComposerSession::setShotCustomName(const QString &shotId, const QString &typed)
{
    if (indexOfShot(metadata(), shotId) < 0)
        return;
    const std::optional<QString> name = customNameFor(typed);
    edit([shotId, name](TourLocalMetadata &tour) {
        tour.shots[indexOfShot(tour, shotId)].customName = name;
    });
}

void ComposerSession::beginShotTitleEdit(const QString &shotId)
{
    m_inlineEditingStep.reset();
    m_inlineEditingDescription = false;
    const QList<int> steps = metadata().stepIndices(shotId);
    if (!steps.isEmpty())
        select(steps.constFirst());
    m_editingShotTitleId = shotId;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::endShotTitleEdit()
{
    m_editingShotTitleId.reset();
    Q_EMIT outlineStateChanged();
}

// --- steps ---

void ComposerSession::addStep(const QString &shotId)
{
    TourLocalStep step;
    step.index = int(metadata().steps.size());
    step.content = newStepContent;
    step.run = QStringLiteral("click");
    step.position = QStringLiteral("bottom");
    step.metaJson = QStringLiteral("{}");
    step.shotId = shotId;
    step.markerX = 50;
    step.markerY = 50;
    applyEdit([step](TourLocalMetadata &tour) { tour.steps.append(step); }, step.index);
    loadDrawDocIfNeeded(shotId);
}

void ComposerSession::deleteStep(int globalIndex)
{
    if (!isStep(metadata(), globalIndex))
        return;
    // Later steps shift up, so neither the selection nor the open editor would still
    // name the step they meant.
    m_inlineEditingStep.reset();
    applyEdit([globalIndex](TourLocalMetadata &tour) { tour.steps.removeAt(globalIndex); },
              std::nullopt);
    Q_EMIT outlineStateChanged();
}

void ComposerSession::requestStepDelete(int globalIndex)
{
    m_stepPendingDelete = globalIndex;
    Q_EMIT outlineStateChanged();
    if (!m_deps.dialogs)
        return;
    // Asked once the row that requested it has finished handling its click.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_stepPendingDelete)
                return;
            const bool confirmed = m_deps.dialogs->confirmDestructive(
                deleteStepTitle, deleteStepMessage, QStringLiteral("Delete"));
            if (confirmed)
                confirmStepDelete();
            else
                cancelStepDelete();
        },
        Qt::QueuedConnection);
}

void ComposerSession::confirmStepDelete()
{
    const std::optional<int> pending = m_stepPendingDelete;
    m_stepPendingDelete.reset();
    if (pending)
        deleteStep(*pending);
    Q_EMIT outlineStateChanged();
}

void ComposerSession::cancelStepDelete()
{
    m_stepPendingDelete.reset();
    Q_EMIT outlineStateChanged();
}

QString ComposerSession::stepText(int globalIndex, StepTextField field) const
{
    return isStep(metadata(), globalIndex) ? metadata().steps[globalIndex].*field : QString();
}

void ComposerSession::setStepText(int globalIndex, StepTextField field, const QString &value)
{
    if (!isStep(metadata(), globalIndex))
        return;
    edit([globalIndex, field, value](TourLocalMetadata &tour) {
        tour.steps[globalIndex].*field = value;
    });
}

QString ComposerSession::stepShotId(int globalIndex) const
{
    return stepText(globalIndex, &TourLocalStep::shotId);
}

void ComposerSession::moveStepToShot(int globalIndex, const QString &shotId)
{
    if (!isStep(metadata(), globalIndex) || shotId.isEmpty())
        return;
    // When the step is the selection, the edit flushes the screenshot it leaves.
    edit([globalIndex, shotId](TourLocalMetadata &tour) {
        tour.steps[globalIndex].shotId = shotId;
    });
    loadDrawDocIfNeeded(shotId);
}

void ComposerSession::beginStepTextEdit(int globalIndex)
{
    select(globalIndex);
    if (!isStep(metadata(), globalIndex))
        return;
    m_inlineEditingDescription = false;
    m_inlineEditingStep = globalIndex;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::endStepTextEdit()
{
    m_inlineEditingStep.reset();
    Q_EMIT outlineStateChanged();
}

void ComposerSession::setInlineEditingDescription(bool editing)
{
    m_inlineEditingDescription = editing;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::stepHoverEntered(int globalIndex)
{
    m_hoveredStepIndex = globalIndex;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::stepHoverLeft(int globalIndex)
{
    if (m_hoveredStepIndex != globalIndex)
        return;
    m_hoveredStepIndex.reset();
    Q_EMIT outlineStateChanged();
}

// --- moves ---

QString ComposerSession::stepToken(int globalIndex)
{
    return stepTokenPrefix + QString::number(globalIndex);
}

std::optional<int> ComposerSession::parseStepToken(const std::optional<QString> &payload)
{
    if (!payload || !payload->startsWith(stepTokenPrefix))
        return std::nullopt;
    const QStringView number = QStringView(*payload).mid(stepTokenPrefix.size());
    QStringView digits = number;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.mid(1);
    // Only a sign and decimal digits: no blanks, no other bases.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> ComposerSession::selectionAfterMove(std::optional<int> selected, int from,
                                                       int to)
{
    if (!selected)
        return std::nullopt;
    if (*selected == from)
        return to;
    const int closedUp = from < *selected ? *selected - 1 : *selected;
    return closedUp < to ? closedUp : closedUp + 1;
}

void ComposerSession::finishStepMove(int from, int to, QList<TourLocalStep> steps)
{
    // Global indices shift, so the step editor closes; the selection follows its step,
    // and the edit flushes the screenshot left behind when that step changed screenshot.
    m_inlineEditingStep.reset();
    m_draggingStepIndex.reset();
    const std::optional<int> selection = selectionAfterMove(m_selectedStepIndex, from, to);
    applyEdit([moved = std::move(steps)](TourLocalMetadata &tour) { tour.steps = moved; },
              selection);
    Q_EMIT outlineStateChanged();
}

bool ComposerSession::handleStepReorder(const std::optional<QString> &payload, int toBefore)
{
    const std::optional<int> from = parseStepToken(payload);
    if (!from || !isStep(metadata(), toBefore))
        return false;
    QList<TourLocalStep> steps = metadata().steps;
    const std::optional<qsizetype> to = moveStep(steps, *from, toBefore);
    if (!to)
        return false;
    finishStepMove(*from, int(*to), std::move(steps));
    return true;
}

bool ComposerSession::handleStepDropOnShot(const std::optional<QString> &payload,
                                           const QString &shotId)
{
    const std::optional<int> from = parseStepToken(payload);
    if (!from)
        return false;
    QList<TourLocalStep> steps = metadata().steps;
    const std::optional<qsizetype> to = moveStepToEndOfShot(steps, *from, shotId);
    if (!to)
        return false;
    finishStepMove(*from, int(*to), std::move(steps));
    return true;
}

bool ComposerSession::handleShotDrop(const std::optional<QString> &payload,
                                     const QString &targetShotId)
{
    if (!payload || parseStepToken(payload) || *payload == targetShotId)
        return false;
    if (indexOfShot(metadata(), *payload) < 0)
        return false;
    // Taken out first, so the shot lands directly before the target from either side.
    edit([dragged = *payload, targetShotId](TourLocalMetadata &tour) {
        const TourShot shot = tour.shots.takeAt(indexOfShot(tour, dragged));
        const qsizetype target = indexOfShot(tour, targetShotId);
        if (target >= 0)
            tour.shots.insert(target, shot);
        else
            tour.shots.append(shot);
    });
    return true;
}

bool ComposerSession::dropOnStepRow(const std::optional<QString> &payload, int globalIndex)
{
    const bool accepted = handleStepReorder(payload, globalIndex);
    clearDragState();
    return accepted;
}

bool ComposerSession::dropOnShotGroup(const std::optional<QString> &payload, const QString &shotId)
{
    const bool accepted = parseStepToken(payload) ? handleStepDropOnShot(payload, shotId)
                                                  : handleShotDrop(payload, shotId);
    clearDragState();
    return accepted;
}

bool ComposerSession::dropOnSection(const std::optional<QString> &payload, const QString &shotId)
{
    const bool accepted = handleShotDrop(payload, shotId);
    clearDragState();
    return accepted;
}

// --- drag state ---

void ComposerSession::beginStepDrag(int globalIndex)
{
    m_draggingStepIndex = globalIndex;
    m_draggingShotId.reset();
    Q_EMIT outlineStateChanged();
}

void ComposerSession::beginShotDrag(const QString &shotId)
{
    m_draggingShotId = shotId;
    m_draggingStepIndex.reset();
    Q_EMIT outlineStateChanged();
}

void ComposerSession::dragEnteredStepRow(int globalIndex)
{
    if (!m_draggingStepIndex)
        return;
    m_dropTargetStepIndex = globalIndex;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::dragLeftStepRow(int globalIndex)
{
    if (!m_draggingStepIndex || m_dropTargetStepIndex != globalIndex)
        return;
    m_dropTargetStepIndex.reset();
    Q_EMIT outlineStateChanged();
}

void ComposerSession::dragEnteredShotRow(const QString &shotId)
{
    const qsizetype index = indexOfShot(metadata(), shotId);
    const bool section = index >= 0 && metadata().shots[index].isSection();
    if (m_draggingShotId)
        m_dropTargetShotId = shotId;
    else if (m_draggingStepIndex && !section)
        m_dropTargetStepEndShotId = shotId;
    else
        return;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::dragLeftShotRow(const QString &shotId)
{
    if (m_draggingShotId && m_dropTargetShotId == shotId)
        m_dropTargetShotId.reset();
    else if (!m_draggingShotId && m_draggingStepIndex && m_dropTargetStepEndShotId == shotId)
        m_dropTargetStepEndShotId.reset();
    else
        return;
    Q_EMIT outlineStateChanged();
}

void ComposerSession::clearDragState()
{
    m_draggingShotId.reset();
    m_draggingStepIndex.reset();
    m_dropTargetShotId.reset();
    m_dropTargetStepIndex.reset();
    m_dropTargetStepEndShotId.reset();
    Q_EMIT outlineStateChanged();
}

QString ComposerSession::addScreenshotHint() const
{
    return hotkeyHint(HotkeyAction::AddScreenshot);
}

QString ComposerSession::hotkeyHint(HotkeyAction action) const
{
    if (!m_deps.settings)
        return {};
    const HotkeyCombo combo = CaptureHotkeyManager::combo(m_deps.settings->defaults(), action);
    return combo.isBound() ? CaptureHotkeyManager::displayString(combo) : QString();
}
