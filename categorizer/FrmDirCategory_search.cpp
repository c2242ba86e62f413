// The categorization run: search the targets for term folders, plan a
// destination for each, and build the tree; plus the progress dialog that
// every long run of the form shows. Search and planning run on a worker;
// this thread only shows their results.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/pathtext.h"
#include "engine/plan/planner.h"
#include "engine/plan/search.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

// ---- progress dialog ----

class FrmDirCategoryBase::ProgressRun
{
public:
    QPointer<QProgressDialog> dlg;
    int depth = 0;
    QElapsedTimer clock;
    qint64 lastMs = 0;
    QString label;
    int min = 0;
    int max = 0;
    int val = 0;
};

namespace {
constexpr qint64 SHOW_AFTER_MS = 500;
constexpr qint64 UPDATE_EVERY_MS = 40;
} // namespace

void FrmDirCategoryBase::progressBegin()
{
    if (progressRun) {
        ++progressRun->depth;
        return;
    }
    progressRun = new ProgressRun;
    progressRun->depth = 1;
    progressRun->clock.start();

    auto *dlg = new QProgressDialog(this);
    progressRun->dlg = dlg;
    // Application-modal: while a run is under way neither this form nor
    // any other window can change the plan.
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->setWindowTitle(window()->windowTitle());
    dlg->setAutoReset(false);
    dlg->setAutoClose(false);
    // The dialog is shown by progressPulse, once the run has lasted
    // SHOW_AFTER_MS; its own timer must not show it from a nested loop.
    dlg->setMinimumDuration(std::numeric_limits<int>::max());
    connect(dlg, &QProgressDialog::canceled, this, [this] { slotProgressStop(true); });

    ProgressRun *run = progressRun;
    connect(this, &FrmDirCategoryBase::sig_StatusProgressStart, dlg, [this, run](const QString &mess) {
        run->label = mess;
        run->min = run->max = run->val = 0;
        progressPulse();
    });
    connect(this, &FrmDirCategoryBase::sig_StatusProgressRange, dlg, [this, run](int min, int max) {
        run->min = min;
        run->max = max;
        run->val = min;
        progressPulse();
    });
    connect(this, &FrmDirCategoryBase::sig_StatusProgressSetVal, dlg, [this, run](int val) {
        run->val = val;
        progressPulse();
    });
    connect(this, &FrmDirCategoryBase::sig_StatusProgressEnd, dlg, [this, run](const QString &mess) {
        run->label = mess;
        run->val = run->max;
        progressPulse();
    });
}

void FrmDirCategoryBase::progressEnd()
{
    if (!progressRun || --progressRun->depth > 0)
        return;
    delete progressRun->dlg.data();
    delete progressRun;
    progressRun = nullptr;
}

void FrmDirCategoryBase::progressPulse(bool bProcessEvents)
{
    ProgressRun *run = progressRun;
    if (!run || !run->dlg)
        return;
    const qint64 now = run->clock.elapsed();
    if (now < SHOW_AFTER_MS || now - run->lastMs < UPDATE_EVERY_MS)
        return;
    run->lastMs = now;
    QProgressDialog *dlg = run->dlg;
    if (dlg->labelText() != run->label)
        dlg->setLabelText(run->label);
    if (dlg->minimum() != run->min || dlg->maximum() != run->max)
        dlg->setRange(run->min, run->max);
    if (!dlg->isVisible())
        dlg->show();
    dlg->setValue(std::clamp(run->val, run->min, std::max(run->min, run->max)));
    // Paint the dialog and take its Cancel; input to every other window is
    // blocked by the modality.
    if (bProcessEvents)
        QCoreApplication::processEvents();
}

void FrmDirCategoryBase::progressWithoutCancel()
{
    if (progressRun && progressRun->dlg)
        progressRun->dlg->setCancelButton(nullptr);
}

bool FrmDirCategoryBase::progressShown() const
{
    return progressRun && progressRun->dlg && progressRun->dlg->isVisible();
}

void FrmDirCategoryBase::runInBackground(const std::function<void(BackgroundRun &)> &work)
{
    BackgroundRun job;
    job.onTurn = [this, &job] {
        job.stop = bProgressStop;
        progressPulse(false);
        // Until the modal dialog is up, input waits: a click must not
        // start a second run inside this one.
        return progressShown();
    };
    job.run(work);
}

// ---- targets ----

void FrmDirCategoryBase::slotAddTarget(QStringList fdpathList)
{
    session.addTargets(fdpathList);
    if (!dpathTargetList.isEmpty())
        ui->editTargetDPathFrom->setText(dpathTargetList.first());
    categorize();
}

void FrmDirCategoryBase::slotReCategorize()
{
    categorize();
}

void FrmDirCategoryBase::on_btnCategorize_clicked(bool checked)
{
    Q_UNUSED(checked);
    if (takeTypedTarget())
        categorize();
}

bool FrmDirCategoryBase::takeTypedTarget()
{
    QString typed = ui->editTargetDPathFrom->text().trimmed();
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    // The field shows the first target: nothing was typed.
    if (typed.isEmpty() || (!dpathTargetList.isEmpty() && absoluteCleanPath(typed) == dpathTargetList.first()))
        return true;
    if (!isDirPath(absoluteCleanPath(typed))) {
        reportNotFolders({typed});
        return false;
    }
    // A folder typed there is the target, as "Set Target" makes it.
    session.setTargets({typed});
    ui->editTargetDPathFrom->setText(dpathTargetList.first());
    return true;
}

// ---- the run ----

void FrmDirCategoryBase::categorize()
{
    setCursor(Qt::WaitCursor);
    progressBegin();

    clearCategoryTree();
    session.setUseCategory(ui->chkCategoryFile->isChecked());
    // A category file edited since it was read plans with what it says now.
    session.reloadChangedCategoryFile();
    moveResultText.clear();

    emit sig_StatusProgressStart(tr("1/3; Search Dir..."));
    emit sig_StatusProgressRange(0, 0);
    bProgressStop = false;

    runInBackground([&](BackgroundRun &w) {
        PlanHooks hooks;
        hooks.stop = [&w] { return w.stop.load(); };
        hooks.atOwner = [&w](const std::function<void()> &fn) { w.postAndWait(fn); };
        hooks.searched = [&] {
            emit sig_StatusProgressEnd(tr("1/3; Search Dir End"));
            showMoveTo();
            treeBuildBegin(session.onlyFolderIsBase(), session.toDisplayBase());
            // Phase 2: the tree grows from the planned folders meanwhile.
            bProgressStop = false;
            w.stop = false;
            emit sig_StatusProgressStart(tr("2/3; Categorize..."));
            emit sig_StatusProgressRange(0, nTargetDir);
        };
        hooks.planning = [&](int k) { w.post([this, k] { emit sig_StatusProgressSetVal(k); }); };
        hooks.planned = [&](QList<PlannedFolder> &&batch) {
            w.post([this, list = std::move(batch)] {
                for (const PlannedFolder &f : list)
                    treeBuildAdd(f);
            });
        };
        hooks.done = [&] {
            emit sig_StatusProgressEnd(tr("2/3; Categorize End"));
            showMoveTo();
        };
        session.makePlan(hooks);
    });

    // Phase 3: what is left of the tree.
    treeBuildEnd();

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    slotViewResizeRC(true);
    // The summary reads every folder of the plan: a turn of its own.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    updateAlwaysDataInfo();
    // The picture index is only a cache: why it was not used is there for
    // whoever looks (the status line's tip), never in the way.
    ui->lblStatus->setToolTip(session.indexMessage());
    progressEnd();
    setCursor(Qt::ArrowCursor);
    reportUnreadable();
    reportRulesAboveCollection();
}

void FrmDirCategoryBase::reportRulesAboveCollection()
{
    // An entry that matches where the collection lives matches every
    // folder of it, whatever the folder holds: said once, after the run.
    const QList<RuleAboveCollection> rules = session.rulesAboveCollection();
    if (rules.isEmpty())
        return;
    QStringList lines;
    for (const RuleAboveCollection &r : rules)
        lines << tr("Line %1: \"%2\" matches \"%3\" in %4").arg(r.line).arg(r.pattern, r.matched, dpathTargetBase);
    QMessageBox::information(this, tr("Category File"),
                             tr("These entries match the folder the targets are in, so they match every folder "
                                "below it, whatever it holds:")
                                 + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void FrmDirCategoryBase::reportUnreadable()
{
    // Folders that could not be read are said once, after the run: what
    // is below them is missing from the plan.
    const QList<SearchResult::Unreadable> &unreadable = session.unreadableFolders();
    if (unreadable.isEmpty())
        return;
    QStringList lines;
    for (const SearchResult::Unreadable &u : unreadable) {
        if (lines.size() == 3) {
            lines << tr("... and more");
            break;
        }
        lines << tr("%1: %2").arg(u.dpath, u.reason);
    }
    QMessageBox::information(this, tr("Search Dir"),
                             tr("%n folders could not be read; what is below them is not in the plan:", "",
                                int(unreadable.size()))
                                 + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

void FrmDirCategoryBase::showSessionPlan()
{
    clearCategoryTreeItems();
    treeBuildBegin(session.onlyFolderIsBase(), session.toDisplayBase());
    const QStringList folders = session.foldersInOrder();
    for (const QString &dpath : folders)
        treeBuildAdd(session.plannedFolder(dpath));
    // The ticks as they were (the tree takes them from the session).
    treeBuildEnd();
    if (!dpathTargetList.isEmpty())
        ui->editTargetDPathFrom->setText(dpathTargetList.first());
    showMoveTo();
    slotViewResizeRC(true);
    updateAlwaysDataInfo();
}

void FrmDirCategoryBase::showMoveTo()
{
    const QString base = session.moveBase();
    if (ui->editTargetDPathTo->text() != base)
        ui->editTargetDPathTo->setText(base);
}
