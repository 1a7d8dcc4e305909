#pragma once

#include <mutex>

// Clang's thread-safety annotations (-Wthread-safety): which lock guards
// which data, and which functions need or take which lock. Other compilers
// see nothing. std::mutex carries no annotation in libstdc++, so guarded data
// uses base::Mutex and base::MutexLock, which do.

#if defined(__clang__)
#define TESSARO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TESSARO_THREAD_ANNOTATION(x)
#endif

#define TESSARO_CAPABILITY(name) TESSARO_THREAD_ANNOTATION(capability(name))
#define TESSARO_SCOPED_CAPABILITY TESSARO_THREAD_ANNOTATION(scoped_lockable)
#define TESSARO_GUARDED_BY(lock) TESSARO_THREAD_ANNOTATION(guarded_by(lock))
#define TESSARO_PT_GUARDED_BY(lock) TESSARO_THREAD_ANNOTATION(pt_guarded_by(lock))
#define TESSARO_REQUIRES(...) TESSARO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TESSARO_ACQUIRE(...) TESSARO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TESSARO_RELEASE(...) TESSARO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TESSARO_EXCLUDES(...) TESSARO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TESSARO_RETURN_CAPABILITY(x) TESSARO_THREAD_ANNOTATION(lock_returned(x))
#define TESSARO_NO_THREAD_SAFETY_ANALYSIS TESSARO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace base {

// std::mutex, visible to the analysis.
class TESSARO_CAPABILITY("mutex") Mutex {
public:
    void lock() TESSARO_ACQUIRE() { _mutex.lock(); }
    void unlock() TESSARO_RELEASE() { _mutex.unlock(); }
    // For std::condition_variable, which waits on the std::mutex itself.
    std::mutex& native() TESSARO_RETURN_CAPABILITY(this) { return _mutex; }

private:
    std::mutex _mutex;
};

// Holds a Mutex for its scope (std::lock_guard for the analysis).
class TESSARO_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) TESSARO_ACQUIRE(mutex) : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() TESSARO_RELEASE() { _mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& _mutex;
};

}  // namespace base
