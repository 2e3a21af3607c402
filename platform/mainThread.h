#pragma once
// The hand-over from worker threads to the main thread: a call is run there and the worker
// waits until it has returned, so the main thread sees the worker's messages in order and
// nothing needs a lock.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kelpics {

class IMainThread {
public:
    virtual ~IMainThread() = default;
    // Runs the call on the main thread and returns when it has finished there. Called on the
    // main thread itself, it runs the call at once.
    virtual void RunAndWait(const std::function<void()>& call) = 0;
};

// A main thread that pumps its own queue: for the command-line tool and the tests. The
// thread that creates it is the main thread.
class TMainThreadQueue : public IMainThread {
public:
    TMainThreadQueue() : owner_(std::this_thread::get_id()) {}
    // Runs what workers still hand over, so that none is left waiting on a queue that is gone.
    ~TMainThreadQueue();

    void RunAndWait(const std::function<void()>& call) override;
    // Runs the calls waiting now, or waits up to timeoutMs for one; returns how many ran.
    int Pump(int timeoutMs);
    // Pumps until the condition holds or the time runs out; true when it holds.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

private:
    struct Item {
        const std::function<void()>* call;
        bool done = false;
    };
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable finished_;
    std::deque<Item*> queue_;
};

}  // namespace kelpics
