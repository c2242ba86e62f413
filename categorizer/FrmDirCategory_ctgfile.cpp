// Category files: loading one into the session and showing its base, and
// the flow that picks a file and prepares its folders on disk.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/plan/dategroup.h"
#include "engine/changes/executor.h"
#include "engine/pathtext.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>

bool FrmDirCategoryBase::loadCategoryFile(const QString &fpath)
{
    // The rules are replaced as a whole, also when the file cannot be read.
    const bool ok = session.loadCategoryFile(fpath);
    if (!category.dpathMoveTo.isEmpty())
        showMoveTo();
    watchCategoryFile();
    return ok;
}

void FrmDirCategoryBase::watchCategoryFile()
{
    // The file edited in another program makes the plan out of date: the
    // window says so at once, not only when the move is asked for.
    if (!categoryWatch) {
        categoryWatch = new QFileSystemWatcher(this);
        connect(categoryWatch, &QFileSystemWatcher::fileChanged, this, [this] {
            // An editor that saves by replacing the file ends the watch.
            watchCategoryFile();
            updateAlwaysDataInfo();
        });
    }
    const QStringList watched = categoryWatch->files();
    if (!watched.isEmpty())
        categoryWatch->removePaths(watched);
    if (!fpathCategory.isEmpty() && isFilePath(fpathCategory))
        categoryWatch->addPath(fpathCategory);
}

void FrmDirCategoryBase::slotLoadCategoryFile()
{
    const QString fpath = QFileDialog::getOpenFileName(this, tr("Category File"), fpathCategory,
                                                       tr("CategoryFile (*.ctg);;All (*.*)"));
    if (fpath.isEmpty() || !QFileInfo::exists(fpath))
        return;

    loadCategoryFile(fpath);
    updateAlwaysDataInfo();
    if (!category.problems.isEmpty()) {
        // An entry that cannot work would otherwise silently match nothing.
        QStringList lines;
        for (const CategoryProblem &p : std::as_const(category.problems))
            lines << tr("Line %1: %2 (%3)").arg(p.line).arg(p.text, p.reason);
        QMessageBox::information(this, tr("Category File"),
                                 tr("These entries cannot work and were left out:") + QLatin1Char('\n')
                                     + lines.join(QLatin1Char('\n')));
    }

    // The base and the group folders are made through the change journal,
    // so that Undo removes them again.
    const PlanSession::GroupFolders made = session.makeGroupFolders();
    if (!made.baseReady) {
        QMessageBox::information(this, tr("Failed Make Dir"),
                                 tr("Failed Make Dir which target dir move to it.\n"
                                    "Exe context menu,  \"Change To BaseDir\""),
                                 QMessageBox::Ok);
    } else if (!made.failedGroups.isEmpty()) {
        // Each group with the reason it could not be made.
        QStringList failed;
        for (int i = 0; i < made.failedGroups.size() && i < 4; ++i)
            failed << tr("%1: %2").arg(made.failedGroups.at(i), made.failedReasons.at(i));
        if (failed.size() == 4) {
            failed.removeLast();
            failed << tr(" ... and more");
        }
        QMessageBox::information(this, tr("Failed Make SubDir"),
                                 tr("Failed Make Dir,\n") + failed.join(QLatin1Char('\n')), QMessageBox::Ok);
    }
    updateUndoAction();

    ui->editCategoryFPath->setText(fpathCategory);
    setOptString(FRM_DIRCATE_CTFILE, fpathCategory);

    if (!mapFromTo.isEmpty())
        categorize();
}
