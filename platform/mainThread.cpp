/*
 * Worker threads hand a call to the owning thread by queueing a pointer to an Item on their own
 * stack and waiting on finished_. Pump runs on the owning thread, runs each queued call with the
 * mutex released so workers can keep queueing, and then sets done. The destructor drains the queue
 * once more.
 */
#include "platform/mainThread.h"

#include <chrono>

namespace kelpics {

void TMainThreadQueue::RunAndWait(const std::function<void()>& call) {
    if (std::this_thread::get_id() == owner_) {
        call();
        return;
    }
    // The Item lives in this frame, which stays valid because this call does not return until Pump
    // has set done under the mutex.
    Item item{&call};
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&item);
    arrived_.notify_all();
    finished_.wait(lock, [&] { return item.done; });
}

TMainThreadQueue::~TMainThreadQueue() { Pump(0); }

int TMainThreadQueue::Pump(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits only when the queue is empty, so a timeout of 0 just runs whatever is already waiting.
    if (queue_.empty()) arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty(); });
    int ran = 0;
    while (!queue_.empty()) {
        Item* item = queue_.front();
        queue_.pop_front();
        lock.unlock();
        (*item->call)();
        lock.lock();
        item->done = true;
        finished_.notify_all();
        ++ran;
    }
    return ran;
}

bool TMainThreadQueue::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        // Pumps in slices of at most 50 ms, so the condition is checked again at least that often
        // even when nothing arrives.
        Pump(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    return true;
}

}  // namespace kelpics
