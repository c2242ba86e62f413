// The image list's thumbnail job: a thread that turns a list of image paths
// into thumbnails, several at once on worker threads (through the shared
// thumbnail cache), and hands each one back to the GUI thread through a
// queued signal, in list order.
#ifndef IMAGELIST_THREADIMGLISTICON_H
#define IMAGELIST_THREADIMGLISTICON_H

#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>

#include "imagelist/ThumbnailCache.h"

#include <atomic>
#include <mutex>

struct _TIL_Shared;

// Polls the consumer has spent waiting for a path after the producer had
// already finished, over the whole process; never reset.
extern std::atomic<int> iconWaitPolls;
constexpr int ICON_WAIT_POLLS_MAX = 25;

// Stage priority used when THREAD_PRIORITY holds no QThread::Priority (0..7).
constexpr int ICON_THREAD_PRIORITY_DEFAULT = 2;

class ThreadImgListIcon : public QThread
{
    Q_OBJECT
public:
    // Reads THREAD_PRIORITY here, so construct on the GUI thread: the option
    // store has no lock and must not be read from the job's threads.
    ThreadImgListIcon(const QStringList &fpathList, int iconW, int iconH, QObject *parent = nullptr);
    // Stops the job and waits for it, so a running job may be deleted.
    ~ThreadImgListIcon() override;

signals:
    // One per processed path, from the consumer thread. The image is null
    // for a file that cannot be read and for the null path of an empty list.
    // It is a QImage, not an icon: pixmaps belong to the GUI thread.
    void sig_icon(QString fpath, QImage image);

public slots:
    // Asks this job to end as soon as possible; safe from any thread, also
    // before the job has started. Other jobs are not affected.
    void slotStop();

protected:
    void run() override;

private:
    QStringList fpathList;
    int iconW;
    int iconH;
    QThread::Priority stagePrio;   // THREAD_PRIORITY, checked, for both stages and the workers
    ThumbnailCache cache;          // its place is read from the environment on the GUI thread

    // Set by slotStop, tested by both stages. It belongs to this job, so the
    // stop of one job and the start of the next cannot undo or steal each
    // other's stop, and a stop that comes before run() is not lost.
    std::atomic<bool> iconStopFlag{false};

    // The objects the stages share exist only while run() runs; slotStop
    // reaches them (to wake waiting stages) under this lock.
    std::mutex sharedGuard;
    _TIL_Shared *shared = nullptr;
};

#endif
