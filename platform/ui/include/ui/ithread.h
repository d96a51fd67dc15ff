#pragma once
// Threads. IThread runs an IThreadFn on a thread of its own. stop() ends the thread at once:
// a thread that sleeps in ICurrentThread::sleep wakes and ends there, and one that is busy ends
// at its next sleep; stop() returns when the thread has ended. The destructor stops the
// thread. start, stop and the destructor belong to the thread that owns the object.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class IThreadFn {
 public:
  virtual ~IThreadFn() = default;
  virtual void run() = 0;
};

// Calls a member function of an object, which must outlive the thread.
template <class T>
class IThreadMemberFn : public IThreadFn {
 public:
  IThreadMemberFn(T& object, void (T::*function)()) : object_(object), function_(function) {}
  void run() override { (object_.*function_)(); }

 private:
  T& object_;
  void (T::*function_)();
};

class IThread {
 public:
  IThread() = default;
  // Starts the thread at once.
  explicit IThread(std::unique_ptr<IThreadFn> function) { start(std::move(function)); }
  ~IThread() { stop(); }
  IThread(const IThread&) = delete;
  IThread& operator=(const IThread&) = delete;

  // A thread that runs already is stopped first.
  void start(std::unique_ptr<IThreadFn> function);
  void stop();
  bool isStarted() const { return thread_.joinable(); }

  // What a thread's sleep waits on.
  struct Control {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
  };

 private:
  Control control_;
  std::unique_ptr<IThreadFn> function_;
  std::thread thread_;
};

class ICurrentThread {
 public:
  // Sleeps; in a thread of IThread, stop() ends the thread here.
  static void sleep(unsigned long milliseconds);
};
