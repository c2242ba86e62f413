#include "engine/backgroundrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <thread>

namespace {
// How long the calling thread runs handed-over work before it lets its
// event loop turn again.
constexpr qint64 SLICE_MS = 12;
} // namespace

BackgroundRun::BackgroundRun() : waker(new QObject) {}

BackgroundRun::~BackgroundRun()
{
    delete waker;
}

void BackgroundRun::wake()
{
    // One pending wake-up is enough: the loop empties the whole queue.
    if (wakePending)
        return;
    wakePending = true;
    QMetaObject::invokeMethod(waker, [] {}, Qt::QueuedConnection);
}

void BackgroundRun::post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back({std::move(fn), false});
    wake();
}

void BackgroundRun::postAndWait(std::function<void()> fn)
{
    bool turned = false;
    std::unique_lock<std::mutex> lock(mutex);
    queue.push_back({std::move(fn), false});
    queue.push_back({[this, &turned] {
                         std::lock_guard<std::mutex> inner(mutex);
                         turned = true;
                         released.notify_all();
                     },
                     true});
    wake();
    released.wait(lock, [&] { return turned; });
}

void BackgroundRun::run(const std::function<void(BackgroundRun &)> &work)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = false;
    }
    std::thread thread([this, &work] {
        work(*this);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        wake();
    });

    QElapsedTimer slice;
    bool barrierWaited = false;
    for (;;) {
        // Before the handed-over work runs, so that a stop asked for during
        // the last turn is seen by the work it releases.
        if (onTurn)
            onTurn();
        bool finished = false;
        bool more = false;
        slice.start();
        for (;;) {
            Step step;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (queue.empty()) {
                    wakePending = false;
                    finished = done;
                    break;
                }
                if (queue.front().barrier && !barrierWaited) {
                    // Let the loop turn once before the work goes on.
                    barrierWaited = true;
                    more = true;
                    break;
                }
                step = std::move(queue.front());
                queue.pop_front();
            }
            if (step.barrier)
                barrierWaited = false;
            step.fn();
            if (slice.elapsed() >= SLICE_MS) {
                more = true;
                break;
            }
        }
        if (finished)
            break;
        const bool allowInput = onTurn ? onTurn() : true;
        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
        if (!allowInput)
            flags |= QEventLoop::ExcludeUserInputEvents;
        if (!more)
            flags |= QEventLoop::WaitForMoreEvents;
        QCoreApplication::processEvents(flags);
    }
    thread.join();
}
