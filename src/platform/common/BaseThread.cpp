// SPDX-License-Identifier: MIT
#include "platform/common/BaseThread.h"

#include <cstring>
#include <string>

// Runs a body's ThreadFunc once on its own pthread. StartThread creates the thread, Trampoline
// stores the exit code, and StopThread joins it and clears the state for another start.
// Destruction waits for the body in the same way, so the body must outlive the thread and be told
// to end beforehand.
CBaseThread::~CBaseThread() {
    StopThread();
}

void* CBaseThread::Trampoline(void* self) {
    auto* thread = static_cast<CBaseThread*>(self);
    thread->ExitCode.store(thread->Body->ThreadFunc());
    return nullptr;
}

int CBaseThread::StartThread(const char* name, IThreadFuncInterface* body, int /*priority*/,
                             int /*flags*/, unsigned stackSize, int /*reserved*/) {
    if (Started || body == nullptr) {
        return 0;
    }
    // Set before pthread_create, because the new thread may read it at once.
    Body = body;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size below the system minimum would be rejected, so the default is kept.
    if (stackSize >= PTHREAD_STACK_MIN) {
        pthread_attr_setstacksize(&attr, stackSize);
    }
    const int rc = pthread_create(&Thread, &attr, &CBaseThread::Trampoline, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        Body = nullptr;
        return 0;
    }
    Started = true;
    if (name != nullptr && name[0] != '\0') {
        std::string shortName(name, strnlen(name, 15));
        pthread_setname_np(Thread, shortName.c_str());
    }
    return 1;
}

int CBaseThread::StopThread() {
    if (!Started) {
        return 0;
    }
    if (pthread_equal(Thread, pthread_self())) {
        // A thread cannot join itself; detach so its resources are freed when it returns.
        pthread_detach(Thread);
    } else {
        pthread_join(Thread, nullptr);
    }
    Started = false;
    Body = nullptr;
    return 1;
}
