#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace queldapay {

namespace detail {
class QueueImpl;
struct Overcommit;
}  // namespace detail

// A small stand-in for the platform's dispatch queues: a process-wide concurrent pool and serial
// queues that run on it. A handle is cheap to copy; copies name the same queue.
class DispatchQueue {
 public:
  using Task = std::function<void()>;
  using ExceptionHandler = std::function<void(std::exception_ptr)>;

  // The process-wide concurrent queue. Its tasks, and those of every concurrent queue, are ordinary
  // work, which runs on at most 256 threads of the pool, blocked or not: a task that finds no free
  // worker gets a new thread within that cap, and past it waits for one of those threads. So the
  // global queue starves when all of its threads wait for work that only it would run; deliver what
  // its tasks wait for from threads of your own or a serial queue. A worker idle for a few seconds
  // ends, down to about as many as the machine has cores. A thread start that the system refuses (the
  // process's thread limit, memory) is tried again by the pool itself, with nothing more queued. A
  // task that cancels its thread (pthread_exit, pthread_cancel) ends its worker; the pool serves the
  // other tasks all the same. A cancellation is acted on only where C++ can unwind: in the task's own
  // code, or at the queue's one point after the task. The handler hearing what the task threw, then the
  // destruction of what it captured, run with cancellation held off; a cancellation left pending by the
  // task, a captured object's destructor, the handler or another thread ends the worker at that point,
  // and the next task starts with cancellation enabled and deferred, whatever the task left.
  //
  // async() and sync() throw std::logic_error in a child process forked after the work queue's pool
  // had started (at the first async or sync of any queue), none of whose threads survive a fork; and
  // std::system_error, with nothing queued, when at the pool's first use the system refuses it every
  // thread for two seconds (callers that make that use together wait in turn, two seconds each). No
  // other member throws.
  [[nodiscard]] static DispatchQueue global();
  // A queue that runs its tasks one at a time, in order, on the pool. It always gets a thread, whatever
  // the cap of ordinary work: serial queues whose tasks block hold a thread each, without bound.
  [[nodiscard]] static DispatchQueue serial(std::string label);
  // A concurrent queue of its own label (tasks run on the global pool).
  [[nodiscard]] static DispatchQueue concurrent(std::string label);

  // Never blocks, but at the pool's first use (above). An exception that escapes the task goes to the
  // uncaught-exception handler, and the queue goes on with its next task; so it does after a task
  // whose thread is cancelled.
  void async(Task task) const;
  // Runs the task on the calling thread, as a task of this queue, and returns when it has run: on a
  // concurrent queue at once; on a serial queue once the tasks before it have run, while the queue
  // runs nothing else. An exception that escapes the task comes out here, to the caller, and not to
  // the handler. Onto a serial queue whose task the calling thread is running (at any depth of
  // nested sync calls) it could never run: it throws std::logic_error at once. The destructors of what
  // a task captured run inside its queue's turn too, so from one of them a sync onto that serial
  // queue throws out of a destructor, which ends the process (std::terminate). A caller cancelled
  // while it waits for the queue's turn leaves the line, or hands the queue on if its turn has just
  // come; the task never runs.
  void sync(const Task& task) const;

  // Process-wide: receives every exception that escapes a task given to async(), on the worker
  // that ran it (where currentLabel() still names the queue). It also receives, on the thread
  // where it was caught, what an application callback throws when the library calls it outside a
  // task, and what a service object throws after it has answered a request. An empty handler
  // restores the default, which writes one line on standard error naming the exception and the
  // queue, or saying that a callback threw it when no task of a queue was running. An exception
  // that escapes the handler itself is reported by the default. The handler runs with the thread's
  // cancellation disabled, after the catch that caught the exception has ended: a cancellation that
  // comes meanwhile waits for the next cancellation point after it.
  static void setUncaughtExceptionHandler(ExceptionHandler handler);

  [[nodiscard]] const std::string& label() const;
  [[nodiscard]] bool isSerial() const;
  // True on a thread that is running a task of this queue, also one it went on to sync onto another.
  [[nodiscard]] bool isCurrent() const;
  // The label of the queue whose task runs on this thread (the innermost sync's), or the empty text.
  [[nodiscard]] static std::string currentLabel();

  friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.impl_ == b.impl_; }

 private:
  friend struct detail::Overcommit;
  explicit DispatchQueue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<detail::QueueImpl> impl_;
};

}  // namespace queldapay
