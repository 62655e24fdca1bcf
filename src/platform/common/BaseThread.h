// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <mutex>

#include <pthread.h>

// Base of a thread body: the thread runs ThreadFunc once.
class IThreadFuncInterface {
public:
    virtual ~IThreadFuncInterface() = default;
    virtual int ThreadFunc() = 0;
};

// One joinable thread. The owner raises its own stop flag before StopThread.
class CBaseThread {
public:
    CBaseThread() = default;
    ~CBaseThread();
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Non-zero when the thread was started. The name is cut to 15 characters (the kernel's limit);
    // stackSize 0 keeps the system default. priority and flags are accepted for compatibility.
    int StartThread(const char* name, IThreadFuncInterface* body, int priority, int flags,
                    unsigned stackSize, int reserved);
    // Returns after the thread function has returned; non-zero when a thread was joined.
    int StopThread();
    bool IsRunning() const { return Started; }
    // The value ThreadFunc returned last.
    int GetExitCode() const { return ExitCode.load(); }

private:
    static void* Trampoline(void* self);

    pthread_t Thread{};
    bool Started = false;
    IThreadFuncInterface* Body = nullptr;
    std::atomic<int> ExitCode{0};
};

class CBaseLock {
public:
    void Lock() { Mutex.lock(); }
    void Unlock() { Mutex.unlock(); }

private:
    std::mutex Mutex;
};

// Holds a CBaseLock for its own lifetime.
class CAutoBaseLock {
public:
    explicit CAutoBaseLock(CBaseLock& lock) : Held(lock) { Held.Lock(); }
    explicit CAutoBaseLock(CBaseLock* lock) : CAutoBaseLock(*lock) {}
    ~CAutoBaseLock() { Held.Unlock(); }
    CAutoBaseLock(const CAutoBaseLock&) = delete;
    CAutoBaseLock& operator=(const CAutoBaseLock&) = delete;

private:
    CBaseLock& Held;
};
