// Category files: reading the MoveTo base and the pattern / group entries,
// matching a folder path against them, and the flow that picks a file and
// prepares its folders on disk.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "engine/wildcard.h"
#include "fsutil/fsutil.h"
#include "options/options.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringDecoder>

namespace {

bool isCommentOrEmpty(const QString &line)
{
    return line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'));
}

} // namespace

bool FrmDirCategoryBase::loadCategoryFile(const QString &fpath)
{
    // The data is replaced as a whole, also when the file cannot be read.
    dpathMoveTo.clear();
    ctgGroupList.clear();
    ctgGroupUniqList.clear();
    ctgRegExpList.clear();

    QFile file(fpath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The files are written by hand in the system's own encoding.
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder.decode(file.readAll());
    file.close();

    bool haveBase = false;
    for (QStringView raw : QStringTokenizer(text, QLatin1Char('\n'))) {
        const QString line = raw.trimmed().toString();
        if (isCommentOrEmpty(line))
            continue;
        if (!haveBase) {
            // The whole line names the base, commas and all.
            haveBase = true;
            dpathMoveTo = absoluteCleanPath(line);
            ui->editTargetDPathTo->setText(dpathMoveTo);
            continue;
        }
        const QStringList pieces = line.split(QLatin1Char(','));
        if (pieces.size() < 2)
            continue;
        const QString name = pieces.at(0).trimmed();
        const QString group = pieces.at(1).trimmed();
        ctgGroupList << group;
        if (!ctgGroupUniqList.contains(group))
            ctgGroupUniqList << group;
        QRegularExpression re = wildcardToRegularExpression(QLatin1Char('*') + name + QLatin1Char('*'));
        re.optimize();
        ctgRegExpList << re;
    }
    return true;
}

int FrmDirCategoryBase::matchCategory(const QString &dpath) const
{
    for (int i = 0; i < ctgRegExpList.size(); ++i) {
        // A pattern with an unclosed set is invalid and matches nothing.
        const QRegularExpression &re = ctgRegExpList.at(i);
        if (re.isValid() && re.match(dpath).hasMatch())
            return i;
    }
    return -1;
}

void FrmDirCategoryBase::slotLoadCategoryFile()
{
    const QString fpath = QFileDialog::getOpenFileName(this, tr("Category File"), fpathCategory,
                                                       tr("CategoryFile (*.ctg);;All (*.*)"));
    if (fpath.isEmpty() || !QFileInfo::exists(fpath))
        return;

    loadCategoryFile(fpath);
    updateAlwaysDataInfo();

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
