// SPDX-License-Identifier: MIT
#pragma once

// A replay clock the test moves by hand: a waiting replay wakes only when it is advanced (or
// steered), so pacing is checked by the recording's clock and never by wall time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "device/ReplayPlayer.h"

class CManualReplayClock : public IReplayClock {
public:
    int64_t NowMs() override { return Now.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   int64_t deadlineMs) override {
        Cv.store(&cv);
        Mutex.store(lock.mutex());
        if (Now.load() < deadlineMs) {
            cv.wait(lock);
        }
    }
    void Advance(int64_t ms) {
        Now.fetch_add(ms);
        // Taking the waiter's lock once means it is either waiting now or has not yet looked at
        // the time, so the notification cannot fall between its check and its wait.
        if (std::mutex* m = Mutex.load()) {
            std::lock_guard<std::mutex> guard(*m);
        }
        if (std::condition_variable* cv = Cv.load()) {
            cv->notify_all();
        }
    }

private:
    std::atomic<int64_t> Now{1000000};
    std::atomic<std::condition_variable*> Cv{nullptr};
    std::atomic<std::mutex*> Mutex{nullptr};
};
