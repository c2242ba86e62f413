// Long work off the calling thread, with the caller's event loop kept
// turning: the calling thread waits in a local loop, runs what the work
// hands over (in the order it was handed over, a few milliseconds at a
// time) and comes back when the work is done. So a window stays answering
// while its callers still see a call that returns when the work is done.
#ifndef FOLVANE_ENGINE_BACKGROUNDRUN_H
#define FOLVANE_ENGINE_BACKGROUNDRUN_H

#include <QEventLoop>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

class BackgroundRun
{
public:
    BackgroundRun();
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;

    // Called on the calling thread once per turn of the local loop; it
    // answers whether user input may be delivered during this turn.
    std::function<bool()> onTurn;

    // Runs work on a thread of its own and returns when it has finished
    // and everything it handed over has run.
    void run(const std::function<void(BackgroundRun &)> &work);

    // ---- for the work ----
    // Hands fn over to the calling thread.
    void post(std::function<void()> fn);
    // Hands fn over and waits until it has run and the calling thread has
    // turned its event loop once more (so that what fn set off, a timer
    // or a click, has happened before the work goes on).
    void postAndWait(std::function<void()> fn);
    // Set by the calling thread (for example from a Cancel button).
    std::atomic<bool> stop{false};

private:
    std::mutex mutex;
    std::condition_variable released;
    struct Step {
        std::function<void()> fn;
        // Runs only after the event loop has turned once with it in front.
        bool barrier = false;
    };
    std::deque<Step> queue;
    bool done = false;
    bool wakePending = false;
    QObject *waker = nullptr;
    void wake();
};

#endif
