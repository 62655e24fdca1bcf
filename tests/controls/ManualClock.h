// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/ControlSupport.h"

// A clock the test moves by hand: timers made by its factory fire, in time order, only inside
// Advance. Declare the clock before the controls that use it.
class CManualClock {
public:
    // The caller owns the timers made here. The clock only holds raw pointers to them, and the
    // factory captures the clock itself, so the clock must outlive both the factory and its
    // timers.
    ControlTimerFactory Factory() {
        return [this](std::function<void()> tick) -> std::unique_ptr<IControlTimer> {
            return std::make_unique<Timer>(this, std::move(tick));
        };
    }

    void Advance(int64_t ms) {
        const int64_t target = now + ms;
        while (true) {
            // The list is searched afresh for each tick, because a tick may start, stop or create
            // timers. With equal due times the strict comparison picks the timer created first.
            Timer* next = nullptr;
            for (Timer* t : timers) {
                if (t->active && t->due <= target && (next == nullptr || t->due < next->due)) {
                    next = t;
                }
            }
            if (next == nullptr) {
                break;
            }
            // Time and the next due moment are set before the tick, so a Start or Stop inside it
            // has the last word. From 0 with period 100, Advance(250) fires at 100 and 200, then
            // leaves now at 250 and due at 300.
            now = next->due;
            next->due += next->period;
            next->tick();
        }
        now = target;
    }

    int64_t Now() const { return now; }

private:
    struct Timer final : IControlTimer {
        Timer(CManualClock* c, std::function<void()> t) : clock(c), tick(std::move(t)) {
            clock->timers.push_back(this);
        }
        ~Timer() override {
            auto& list = clock->timers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        void Start(int periodMs) override {
            active = true;
            period = periodMs;
            due = clock->now + periodMs;
        }
        void Stop() override { active = false; }
        bool IsActive() const override { return active; }

        CManualClock* clock;
        std::function<void()> tick;
        bool active = false;
        int period = 0;
        int64_t due = 0;
    };

    int64_t now = 0;
    std::vector<Timer*> timers;
};
