// The categorization run: search the targets for term folders, plan a
// destination for each, and build the tree; plus the progress dialog that
// every long run of the form shows. Search and planning run on a worker;
// this thread only shows their results.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/backgroundrun.h"
#include "engine/pathtext.h"
#include "engine/planner.h"
#include "engine/search.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    for (const QString &given : std::as_const(fdpathList)) {
        if (given.isEmpty())
            continue;
        // Kept clean and absolute: ".", "photos/" and "a/../b" must give
        // the same folder paths as the folder itself, since every path of
        // the tree is rebuilt from these texts.
        const QString dpath = absoluteCleanPath(given);
        if (!isDirPath(dpath) || dpathTargetList.contains(dpath))
            continue;
        dpathTargetList << dpath;
    }
    std::sort(dpathTargetList.begin(), dpathTargetList.end());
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
    categorize();
}

// ---- the run ----

namespace {
// How often the worker reports progress values to the window.
constexpr qint64 PROGRESS_EVERY_MS = 30;
// Planned folders handed to the tree at a time.
constexpr int TREE_BATCH = 512;
} // namespace

void FrmDirCategoryBase::categorize()
{
    setCursor(Qt::WaitCursor);
    progressBegin();

    clearCategoryTree();
    // Pictures may have changed since the last run.
    folderDates.clear();
    dpathTargetBase.clear();
    dpathTargetBaseUp.clear();
    const bool bCategoryMode = ui->chkCategoryFile->isChecked() && !ctgRegExpList.isEmpty();
    const QStringList targets = dpathTargetList;
    SearchResult found;
    PlanSettings settings;
    MovePlan workPlan;

    emit sig_StatusProgressStart(tr("1/3; Search Dir..."));
    emit sig_StatusProgressRange(0, 0);
    bProgressStop = false;

    runInBackground([&](BackgroundRun &w) {
        SearchControl control;
        control.stop = [&w] { return w.stop.load(); };
        // Photo dates of date groups are read on helpers while the search
        // goes on and the plan follows, never on the window's thread.
        std::unique_ptr<FolderDatePrefetch> prefetch;
        if (bCategoryMode && hasDateGroups(category)) {
            prefetch = std::make_unique<FolderDatePrefetch>(folderDates);
            control.wantPictures = [&](const QString &dpath) { return folderNeedsDate(category, dpath); };
            control.pictures = [&](const QString &dpath, const QByteArray &dir, const QList<QByteArray> &names) {
                prefetch->add(dpath, dir, names);
            };
        }
        found = searchTermFolders(targets, control);

        w.postAndWait([&] {
            emit sig_StatusProgressEnd(tr("1/3; Search Dir End"));
            dpathTargetBase = found.base;
            if (!dpathTargetBase.isEmpty())
                dpathTargetBaseUp = joinPath(dpathTargetBase, QStringLiteral(".."));
            nTargetDir = int(found.terms.size());
            // A run without targets leaves the MoveTo base empty (below);
            // planning against an empty base would send every folder to the
            // top of the file system. The targets' base takes its place, as
            // it would after this run.
            if (bCategoryMode && dpathMoveTo.isEmpty() && !dpathTargetBase.isEmpty()) {
                dpathMoveTo = dpathTargetBase;
                ui->editTargetDPathTo->setText(dpathMoveTo);
            }
            settings.category = bCategoryMode ? &category : nullptr;
            settings.dpathMoveTo = dpathMoveTo;
            settings.dpathTargetBase = dpathTargetBase;
            settings.unnamable = QSet<QString>(found.unnamable.cbegin(), found.unnamable.cend());
            settings.dates = &folderDates;
            treeBuildBegin(found.terms.size() == 1 && found.terms.first() == dpathTargetBase, settings.toBase());
            bProgressStop = false;
            w.stop = false;
            emit sig_StatusProgressStart(tr("2/3; Categorize..."));
            emit sig_StatusProgressRange(0, int(found.terms.size()));
        });

        // Phase 2: plan a To-path for each term folder; the tree grows
        // from the planned folders meanwhile.
        Planner planner(settings, workPlan);
        QList<PlannedFolder> batch;
        batch.reserve(TREE_BATCH);
        int nKept = 0;
        auto handOver = [&] {
            w.post([this, list = std::move(batch)] {
                for (const PlannedFolder &f : list)
                    treeBuildAdd(f);
            });
            batch = QList<PlannedFolder>();
            batch.reserve(TREE_BATCH);
        };
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        bool stopped = false;
        w.post([this] { emit sig_StatusProgressSetVal(0); });
        for (const QString &dpath : std::as_const(found.terms)) {
            if (sinceProgress.elapsed() >= PROGRESS_EVERY_MS) {
                sinceProgress.restart();
                w.post([this, nKept] { emit sig_StatusProgressSetVal(nKept); });
            }
            stopped = stopped || w.stop;
            PlannedFolder f;
            if (stopped) {
                // What was not reached is shown without a plan.
                f.dpath = dpath;
            } else if (!planner.planFolder(dpath, f)) {
                continue;
            }
            batch << f;
            ++nKept;
            if (batch.size() >= TREE_BATCH)
                handOver();
        }
        handOver();

        w.postAndWait([&, nKept] {
            emit sig_StatusProgressSetVal(nKept);
            emit sig_StatusProgressEnd(tr("2/3; Categorize End"));
            plan = std::move(workPlan);
            if (!pathTaken(dpathMoveTo) || dpathMoveTo.isEmpty()) {
                dpathMoveTo = dpathTargetBase;
                ui->editTargetDPathTo->setText(dpathMoveTo);
            }
        });
    });

    // Phase 3: what is left of the tree.
    treeBuildEnd();

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    slotViewResizeRC(true);
    updateAlwaysDataInfo();
    progressEnd();
    setCursor(Qt::ArrowCursor);
}
