#include "imagelist/ThreadImgListIcon.h"

#include "options/options.h"

#include "imagelist/ThumbnailCache.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

std::atomic<int> iconWaitPolls{0};

namespace {

// Every wait of the two stages gives up after this long, so that each of
// them tests the stop flag again even if nobody wakes it.
constexpr int POLL_MS = 200;
constexpr std::chrono::milliseconds POLL_TIME(POLL_MS);

// Producer states.
constexpr int STATE_NOTHING_QUEUED = 1;
constexpr int STATE_QUEUED = 2;
constexpr int STATE_FINISHED = 3;

// Thumbnails decoded at once, at most: one per core, up to four.
int workerCount()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

} // namespace

// The objects one run of a job shares between its two stages.
struct _TIL_Shared
{
    explicit _TIL_Shared(const std::atomic<bool> *stop) : iconStopFlag(stop) {}

    const std::atomic<bool> *iconStopFlag;

    std::mutex queueMutex;
    QStringList PathQueue;                  // never more than one path
    std::condition_variable queueChanged;   // a path queued, the state changed, or a stop

    std::mutex stateMutex;
    int StageState = STATE_NOTHING_QUEUED;
    std::condition_variable stateChanged;
    int nStagesEnded = 0;

    QSemaphore semFree{1};
    QSemaphore semUsed{0};

    bool stopped() const { return iconStopFlag->load(); }

    int state()
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        return StageState;
    }

    void setState(int s)
    {
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            StageState = s;
        }
        stateChanged.notify_all();
        // A consumer waiting for the queue counts its polls by this state.
        {
            std::lock_guard<std::mutex> lock(queueMutex);
        }
        queueChanged.notify_all();
    }

    // Each stage calls this last. QThread::wait() already orders the
    // stages' memory before the teardown, but inside Qt, where a race
    // checker (ThreadSanitizer) cannot see it; this lock makes it visible.
    void stageEnded()
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        ++nStagesEnded;
    }

    bool queueEmpty()
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        return PathQueue.isEmpty();
    }

    // Timed so that a stop is seen even when nobody will release.
    bool acquire(QSemaphore &sem)
    {
        while (!sem.tryAcquire(1, POLL_MS)) {
            if (stopped())
                return false;
        }
        return true;
    }

    // Wakes both stages wherever they wait. Taking each mutex once first
    // makes sure a stage that has just found the stop flag clear is already
    // waiting, so it cannot miss this.
    void wakeAll()
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
        }
        queueChanged.notify_all();
        {
            std::lock_guard<std::mutex> lock(stateMutex);
        }
        stateChanged.notify_all();
    }
};

// Producer: feeds the paths into the one-slot queue, in list order.
class _TIL_List2Path : public QThread
{
public:
    _TIL_List2Path(_TIL_Shared *sh, const QStringList &fpathList) : sh(sh), fpathList(fpathList) {}

protected:
    void run() override
    {
        for (const QString &fpath : std::as_const(fpathList)) {
            if (sh->stopped() || !sh->acquire(sh->semFree))
                break;
            enqueue(fpath);
        }
        // The consumer waits for a first entry, so it always gets one, a null
        // path when there was nothing (or nothing before the stop). The slot
        // is free here since nothing was queued.
        if (sh->state() == STATE_NOTHING_QUEUED && sh->acquire(sh->semFree))
            enqueue(QString());
        sh->setState(STATE_FINISHED);
        sh->stageEnded();
    }

private:
    void enqueue(const QString &fpath)
    {
        {
            std::lock_guard<std::mutex> lock(sh->queueMutex);
            sh->PathQueue.append(fpath);
        }
        sh->queueChanged.notify_all();
        sh->semUsed.release();
        sh->setState(STATE_QUEUED);
    }

    _TIL_Shared *sh;
    QStringList fpathList;
};

// Consumer: takes the paths out of the queue, has their thumbnails made by
// the worker threads (several at once), and delivers them in list order.
class _TIL_Path2Icon : public QThread
{
public:
    _TIL_Path2Icon(_TIL_Shared *sh, int iconW, int iconH, QThread::Priority prio,
                   const ThumbnailCache &cache, ThreadImgListIcon *job)
        : sh(sh), iconW(iconW), iconH(iconH), prio(prio), cache(cache), job(job)
    {
    }

protected:
    void run() override
    {
        QThreadPool workers;
        workers.setMaxThreadCount(workerCount());
        workers.setThreadPriority(prio);
        const int inFlightMax = workers.maxThreadCount();
        {
            // Until the producer has queued its first entry.
            std::unique_lock<std::mutex> lock(sh->stateMutex);
            while (sh->StageState == STATE_NOTHING_QUEUED && !sh->stopped())
                sh->stateChanged.wait_for(lock, POLL_TIME);
        }
        for (;;) {
            if (sh->stopped())
                break;
            if (int(pending.size()) < inFlightMax) {
                if (pending.empty()) {
                    // Nothing in the making: wait for a path as before.
                    if (sh->state() == STATE_FINISHED && sh->queueEmpty())
                        break;
                    waitForPath();
                    if (sh->queueEmpty() && sh->state() == STATE_FINISHED
                        && iconWaitPolls.load() > ICON_WAIT_POLLS_MAX)
                        break;
                    if (sh->stopped() || !sh->acquire(sh->semUsed))
                        break;
                    submit(workers);
                    continue;
                }
                // More paths while the workers are busy, without waiting.
                if (sh->semUsed.tryAcquire(1, 0)) {
                    submit(workers);
                    continue;
                }
            }
            // Deliver the oldest, the next in list order.
            Pending next = std::move(pending.front());
            pending.pop_front();
            const QImage image = next.result.get();
            if (!sh->stopped())
                emit job->sig_icon(next.fpath, image);
        }
        // The workers see the stop and skip what has not begun; the pool
        // waits for the ones still decoding.
        pending.clear();
        workers.waitForDone();
        // Never leave the producer blocked on a full queue behind us.
        sh->semFree.release();
        sh->stageEnded();
    }

private:
    struct Pending {
        QString fpath;
        std::future<QImage> result;
    };

    // Takes the queued path (semUsed already acquired) and hands it to a
    // worker; the slot is free again at once, so the producer queues the
    // next path while this one is decoded.
    void submit(QThreadPool &workers)
    {
        QString fpath;
        {
            std::lock_guard<std::mutex> lock(sh->queueMutex);
            fpath = sh->PathQueue.takeFirst();
        }
        sh->semFree.release();
        auto task = std::make_shared<std::packaged_task<QImage()>>(
            [fpath, w = iconW, h = iconH, stop = sh->iconStopFlag, &cache = cache] {
                if (stop->load())
                    return QImage();
                return cachedThumbnail(cache, fpath, w, h);
            });
        pending.push_back({fpath, task->get_future()});
        workers.start([task] { (*task)(); });
    }

    // Waits until a path is queued; a stop, or too many polls after the
    // producer finished, end the wait early.
    void waitForPath()
    {
        std::unique_lock<std::mutex> lock(sh->queueMutex);
        while (sh->PathQueue.isEmpty()) {
            if (sh->stopped())
                return;
            sh->queueChanged.wait_for(lock, POLL_TIME);
            // The state has its own mutex; never hold both.
            lock.unlock();
            const bool giveUp = sh->state() == STATE_FINISHED
                                && iconWaitPolls.fetch_add(1) > ICON_WAIT_POLLS_MAX;
            lock.lock();
            if (giveUp)
                return;
        }
    }

    _TIL_Shared *sh;
    int iconW;
    int iconH;
    QThread::Priority prio;
    const ThumbnailCache &cache;
    ThreadImgListIcon *job;
    std::deque<Pending> pending;
};

ThreadImgListIcon::ThreadImgListIcon(const QStringList &fpathList, int iconW, int iconH, QObject *parent)
    : QThread(parent), fpathList(fpathList), iconW(iconW), iconH(iconH)
{
    const int prio = getOptInt(THREAD_PRIORITY);
    stagePrio = QThread::Priority(prio >= QThread::IdlePriority && prio <= QThread::InheritPriority
                                      ? prio : ICON_THREAD_PRIORITY_DEFAULT);
    // No job thread may outlive the event loop, whoever owns the job.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            slotStop();
            wait();
        });
    }
}

ThreadImgListIcon::~ThreadImgListIcon()
{
    slotStop();
    wait();
}

void ThreadImgListIcon::slotStop()
{
    iconStopFlag.store(true);
    std::lock_guard<std::mutex> guard(sharedGuard);
    if (shared)
        shared->wakeAll();
}

void ThreadImgListIcon::run()
{
    _TIL_Shared sh(&iconStopFlag);
    {
        std::lock_guard<std::mutex> guard(sharedGuard);
        shared = &sh;
    }
    {
        _TIL_List2Path producer(&sh, fpathList);
        _TIL_Path2Icon consumer(&sh, iconW, iconH, stagePrio, cache, this);
        // Started at their priority rather than set afterwards, so that no
        // thumbnail is made at the job's own priority.
        producer.start(stagePrio);
        consumer.start(stagePrio);
        producer.wait();
        consumer.wait();
        std::lock_guard<std::mutex> lock(sh.stateMutex);
        Q_ASSERT(sh.nStagesEnded == 2);
    }
    std::lock_guard<std::mutex> guard(sharedGuard);
    shared = nullptr;
}
