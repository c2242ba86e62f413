// The categorization run: search the targets for term folders, plan a
// destination for each, and rebuild the tree; plus the progress dialog that
// every long run of the form shows.
#include "categorizer/FrmDirCategoryBase.h"
#include "ui_FrmDirCategoryBase.h"

#include "engine/pathtext.h"
#include "fsutil/fsutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// IMAGE_SUFFIXES as bytes, and the longest of them.
struct ImageSuffixBytes {
    std::vector<QByteArray> list;
    size_t maxLen = 0;
    ImageSuffixBytes()
    {
        for (const QString &suffix : IMAGE_SUFFIXES) {
            list.push_back(suffix.toLatin1());
            maxLen = std::max(maxLen, size_t(list.back().size()));
        }
    }
};

// The same answer as isImageFile(name), without building a QString for the
// common case of a plain ASCII suffix: this runs for every file of the tree.
bool isImageName(const char *name, size_t len)
{
    static const ImageSuffixBytes suffixes;
    const char *dot = static_cast<const char *>(memrchr(name, '.', len));
    if (!dot)
        return false;
    const char *suffix = dot + 1;
    const size_t n = len - size_t(suffix - name);
    char low[16];
    const bool fits = n <= suffixes.maxLen && n <= sizeof low;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(suffix[i]);
        // A non-ASCII suffix may still lower-case into an image suffix: let
        // the general test decide.
        if (c >= 0x80)
            return isImageFile(QFile::decodeName(QByteArray(name, qsizetype(len))));
        if (fits)
            low[i] = char((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    }
    if (!fits)
        return false;
    for (const QByteArray &known : suffixes.list) {
        if (size_t(known.size()) == n && std::memcmp(low, known.constData(), n) == 0)
            return true;
    }
    return false;
}

// One entry of a folder as this search sees it.
enum class Kind { Other, File, ImageFile, Dir };

Kind entryKind(int dirFd, const struct dirent *ent, size_t len)
{
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
        // Some file systems give no type in the listing.
        struct stat st;
        if (fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Other;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    switch (type) {
    case DT_REG:
        return isImageName(ent->d_name, len) ? Kind::ImageFile : Kind::File;
    case DT_DIR:
        return Kind::Dir;
    case DT_LNK: {
        // A link to a picture is a picture; a linked folder is not entered,
        // so a link that points back up cannot make the walk endless.
        if (!isImageName(ent->d_name, len))
            return Kind::Other;
        struct stat st;
        if (fstatat(dirFd, ent->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            return Kind::ImageFile;
        return Kind::Other;
    }
    default:
        return Kind::Other;
    }
}

bool existsOnDisk(const QString &path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// dpath's parent as a folder path ("/" for a folder in the root).
QString parentFolder(const QString &dpath)
{
    const qsizetype slash = dpath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return dpath.left(slash);
}

// The deepest folder holding both: leading pieces compared exactly.
QString commonBase(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('/'));
    const QStringList pb = b.split(QLatin1Char('/'));
    const qsizetype n = std::min(pa.size(), pb.size());
    qsizetype same = 0;
    while (same < n && pa.at(same) == pb.at(same))
        ++same;
    const QString base = pa.mid(0, same).join(QLatin1Char('/'));
    // Two folders that share only the root have the root as their base.
    if (base.isEmpty() && a.startsWith(QLatin1Char('/')) && b.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    return base;
}

} // namespace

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

void FrmDirCategoryBase::progressPulse()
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
    QCoreApplication::processEvents();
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

// ---- planning ----

QString FrmDirCategoryBase::freeToPath(const QString &candidate) const
{
    for (int n = 0;; ++n) {
        const QString dpath = n == 0 ? candidate : numberedName(candidate, n);
        if (!isPlannedTo(dpath) && !existsOnDisk(dpath))
            return dpath;
    }
}

// ---- the run ----

namespace {

// Breadth-first walk of one target: each folder is read once, with the
// entry types the listing gives. A folder that directly holds an image
// file is a term folder and is not searched further.
template <typename StopFn, typename PulseFn>
void searchTarget(const QString &target, QStringList &terms, StopFn stop, PulseFn pulse)
{
    const QByteArray top = QFile::encodeName(target);
    std::deque<QByteArray> queue;
    queue.push_back(top);
    std::vector<QByteArray> subs;
    unsigned count = 0;
    while (!queue.empty()) {
        if (stop())
            return;
        if ((++count & 63) == 0)
            pulse();
        const QByteArray dir = std::move(queue.front());
        queue.pop_front();
        DIR *d = opendir(dir.constData());
        if (!d)
            continue;
        const int fd = dirfd(d);
        bool term = false;
        subs.clear();
        while (const struct dirent *ent = readdir(d)) {
            // Hidden entries, "." and ".." are not part of the collection.
            if (ent->d_name[0] == '.')
                continue;
            const size_t len = strlen(ent->d_name);
            const Kind kind = entryKind(fd, ent, len);
            if (kind == Kind::ImageFile) {
                term = true;
                break;
            }
            if (kind == Kind::Dir)
                subs.emplace_back(ent->d_name, qsizetype(len));
        }
        closedir(d);
        if (term) {
            terms << (dir.size() == top.size() ? target : target + QFile::decodeName(dir.mid(top.size())));
            continue;
        }
        std::sort(subs.begin(), subs.end());
        const bool root = dir.endsWith('/');
        for (QByteArray &name : subs) {
            QByteArray child;
            child.reserve(dir.size() + name.size() + 1);
            child += dir;
            if (!root)
                child += '/';
            child += name;
            queue.push_back(std::move(child));
        }
    }
}

} // namespace

void FrmDirCategoryBase::categorize()
{
    setCursor(Qt::WaitCursor);
    progressBegin();

    clearCategoryTree();
    dpathTargetBase.clear();
    dpathTargetBaseUp.clear();
    const bool bCategoryMode = ui->chkCategoryFile->isChecked() && !ctgRegExpList.isEmpty();
    QStringList terms;

    // Phase 1: search.
    emit sig_StatusProgressStart(tr("1/3; Search Dir..."));
    emit sig_StatusProgressRange(0, 0);
    bProgressStop = false;
    for (const QString &target : std::as_const(dpathTargetList)) {
        if (bProgressStop)
            break;
        searchTarget(
            target, terms, [this] { return bProgressStop; }, [this] { progressPulse(); });
        dpathTargetBase = dpathTargetBase.isEmpty() ? target : commonBase(dpathTargetBase, target);
        dpathTargetBaseUp = joinPath(dpathTargetBase, QStringLiteral(".."));
    }
    emit sig_StatusProgressEnd(tr("1/3; Search Dir End"));

    std::sort(terms.begin(), terms.end());
    // Nested targets find the same folders twice; each is one folder.
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    nTargetDir = int(terms.size());

    // A run without targets leaves the MoveTo base empty (below); planning
    // against an empty base would send every folder to the top of the file
    // system. The targets' base takes its place, as it would after this run.
    if (bCategoryMode && dpathMoveTo.isEmpty() && !dpathTargetBase.isEmpty()) {
        dpathMoveTo = dpathTargetBase;
        ui->editTargetDPathTo->setText(dpathMoveTo);
    }

    // Phase 2: plan a To-path for each term folder.
    emit sig_StatusProgressStart(tr("2/3; Categorize..."));
    emit sig_StatusProgressRange(0, int(terms.size()));
    bProgressStop = false;
    QStringList kept;
    kept.reserve(terms.size());
    // candidate -> first number not yet tried. Within a run the plan only
    // grows, so a number once taken stays taken and need not be tried again
    // (many folders share a name such as "2010").
    QHash<QString, int> nextNumber;
    auto choose = [this, &nextNumber](const QString &candidate) {
        int n = nextNumber.value(candidate, 0);
        QString dpath;
        for (;; ++n) {
            dpath = n == 0 ? candidate : numberedName(candidate, n);
            if (!isPlannedTo(dpath) && !existsOnDisk(dpath))
                break;
        }
        nextNumber.insert(candidate, n + 1);
        return dpath;
    };
    for (qsizetype i = 0; i < terms.size(); ++i) {
        emit sig_StatusProgressSetVal(int(kept.size()));
        if (bProgressStop) {
            kept += terms.mid(i);
            break;
        }
        const QString &dpath = terms.at(i);
        if (bCategoryMode) {
            const int idx = matchCategory(dpath);
            if (idx >= 0) {
                const QString candidate =
                    joinPath(joinPath(dpathMoveTo, ctgGroupList.at(idx)), lastPathName(dpath));
                planSet(dpath, choose(candidate));
            }
            kept << dpath;
        } else if (dpath == dpathTargetBase) {
            // The base itself: a plan into itself could never be carried out.
            kept << dpath;
        } else if (parentFolder(dpath) == dpathTargetBase) {
            // Already directly in the base: nothing to move, nothing to show.
        } else {
            planSet(dpath, choose(joinPath(dpathTargetBase, lastPathName(dpath))));
            kept << dpath;
        }
    }
    emit sig_StatusProgressEnd(tr("2/3; Categorize End"));

    const QString dpathToBase = bCategoryMode ? dpathMoveTo : dpathTargetBase;
    if (!existsOnDisk(dpathMoveTo) || dpathMoveTo.isEmpty()) {
        dpathMoveTo = dpathTargetBase;
        ui->editTargetDPathTo->setText(dpathMoveTo);
    }

    // Phase 3: the tree.
    buildCategoryTree(kept, bCategoryMode, dpathToBase);

    slotViewResizeRC(true);
    updateAlwaysDataInfo();
    progressEnd();
    setCursor(Qt::ArrowCursor);
}
