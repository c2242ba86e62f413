// Category files: reading the MoveTo base and the pattern / group entries,
// matching a folder path against them, and the flow that picks a file and
// prepares its folders on disk.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

bool FrmDirCategoryBase::loadCategoryFile(const QString &fpath)
{
    // The data is replaced as a whole, also when the file cannot be read.
    const bool ok = readCategoryFile(fpath, category);
    dpathMoveTo = category.dpathMoveTo;
    ctgRegExpList = category.regExps;
    ctgGroupList = category.groups;
    ctgGroupUniqList = category.uniqGroups;
    if (!dpathMoveTo.isEmpty())
        ui->editTargetDPathTo->setText(dpathMoveTo);
    return ok;
}

int FrmDirCategoryBase::matchCategory(const QString &dpath) const
{
    return category.match(dpath);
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

    bool baseReady = QFileInfo::exists(dpathMoveTo);
    if (!baseReady)
        baseReady = !dpathMoveTo.isEmpty() && QDir().mkpath(dpathMoveTo);
    if (!baseReady) {
        QMessageBox::information(this, tr("Failed Make Dir"),
                                 tr("Failed Make Dir which target dir move to it.\n"
                                    "Exe context menu,  \"Change To BaseDir\""),
                                 QMessageBox::Ok);
    } else {
        QStringList failed;
        for (const QString &group : std::as_const(ctgGroupUniqList)) {
            // The group folder is made exactly where the plan will put
            // folders (base/group/name), one level below the base.
            const QString dpathGroup = joinPath(dpathMoveTo, group);
            if (QFileInfo::exists(dpathGroup))
                continue;
            if (!QDir().mkdir(dpathGroup) && failed.size() < 4)
                failed << group;
        }
        if (!failed.isEmpty()) {
            if (failed.size() == 4) {
                failed.removeLast();
                failed << tr(" ... and more");
            }
            QMessageBox::information(this, tr("Failed Make SubDir"),
                                     tr("Failed Make Dir,\n") + failed.join(QLatin1Char('\n')),
                                     QMessageBox::Ok);
        }
    }

    fpathCategory = fpath;
    ui->editCategoryFPath->setText(fpathCategory);
    setOptString(FRM_DIRCATE_CTFILE, fpathCategory);

    if (!mapFromTo.isEmpty())
        categorize();
}
