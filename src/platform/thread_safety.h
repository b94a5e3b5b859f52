#pragma once

// Clang's thread-safety analysis checks, at compile time, that every member marked QP_GUARDED_BY is
// touched only with its mutex held. The standard mutex carries no such marks in every standard
// library, so the library's own mutable state is guarded by the small Mutex below. Other compilers
// see plain code.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QP_THREAD_ANNOTATION(x)
#endif

#define QP_CAPABILITY(name) QP_THREAD_ANNOTATION(capability(name))
#define QP_SCOPED_CAPABILITY QP_THREAD_ANNOTATION(scoped_lockable)
#define QP_GUARDED_BY(mutex) QP_THREAD_ANNOTATION(guarded_by(mutex))
#define QP_REQUIRES(...) QP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QP_ACQUIRE(...) QP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QP_RELEASE(...) QP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QP_TRY_ACQUIRE(...) QP_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// For code the analysis cannot follow: a destructor that runs with the caller's mutex held.
#define QP_NO_THREAD_SAFETY_ANALYSIS QP_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace queldapay::detail {

class QP_CAPABILITY("mutex") Mutex {
 public:
  void lock() QP_ACQUIRE() { mutex_.lock(); }
  // False at once when another thread holds it, also one that a fork left behind in the parent.
  [[nodiscard]] bool tryLock() QP_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() QP_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; a condition variable may wait on it.
class QP_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) QP_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() QP_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Waits on `condition` with the mutex let go meanwhile and held again on return, as the standard
  // wait does; the analysis sees the mutex held throughout, which is what the caller's code relies on.
  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <class Clock, class Duration>
  std::cv_status waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline) {
    return condition.wait_until(lock_, deadline);
  }
  // Lets the mutex go early, before the scope ends.
  void unlock() QP_RELEASE() { lock_.unlock(); }
  void lock() QP_ACQUIRE() { lock_.lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace queldapay::detail
