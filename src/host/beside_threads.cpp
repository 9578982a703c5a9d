// Work beside the caller on a second thread, for the hosts with POSIX
// threads. The thread is started at the first piece of work and waits for
// the next one until the program ends; the pieces wait their turn in a
// ring of a few slots.
//
// A folder job hands work over once for each block it reads or writes, a
// few tens of microseconds apart, so each side that waits for the other
// spins a little before it sleeps: most hand-overs then cost neither a
// sleep nor a wake-up.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sched.h>
#endif

#include "host/host.h"

namespace tavro::host {
namespace {

// How many times a waiting side looks before it sleeps: with a pause
// between looks (a few tens of cycles to over a hundred, by processor),
// the time of one block to a few.
constexpr int SPIN_LOOKS = 1 << 14;

// One counter that one side moves on and the other waits for, and the
// sleep of the side that waits.
struct signal_count {
  std::atomic<uint64_t> count{0};
  std::atomic<bool> asleep{false};
  pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
};

struct piece {
  void (*work)(void*);
  void* context;
};

// Pieces handed over and not yet run, at most.
constexpr uint64_t SLOTS = 4;

struct worker {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  signal_count started;  // pieces of work handed over; piece n is in slot n % SLOTS
  signal_count done;     // pieces of work run
  piece slots[SLOTS] = {};
  enum { none, running, failed } thread = none;
};

worker g_worker;

void pause_a_little() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `signal` has counted `target`. The waiting side says it
// sleeps before it looks a last time, and the other side looks whether it
// sleeps after it counts (both in one order for all threads): so either the
// last look sees the count or the wake-up comes.
void wait_for(signal_count& signal, uint64_t target) {
  for (int i = 0; i < SPIN_LOOKS; ++i) {
    if (signal.count.load(std::memory_order_acquire) >= target) return;
    pause_a_little();
  }
  pthread_mutex_lock(&g_worker.lock);
  signal.asleep.store(true);
  while (signal.count.load() < target) pthread_cond_wait(&signal.wake, &g_worker.lock);
  signal.asleep.store(false);
  pthread_mutex_unlock(&g_worker.lock);
}

void count_one(signal_count& signal) {
  signal.count.fetch_add(1);
  if (signal.asleep.load()) {
    pthread_mutex_lock(&g_worker.lock);
    pthread_cond_signal(&signal.wake);
    pthread_mutex_unlock(&g_worker.lock);
  }
}

void* run_worker(void*) {
  for (uint64_t next = 0;; ++next) {
    wait_for(g_worker.started, next + 1);
    const piece& work = g_worker.slots[next % SLOTS];
    work.work(work.context);
    count_one(g_worker.done);
  }
  return nullptr;
}

// Starts the thread, with every signal held back, as the work must run.
bool start_thread() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, run_worker, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) pthread_detach(thread);
  return started;
}

int processors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

bool works_beside() {
  static const bool more_than_one = processors() > 1;
  return more_than_one && g_worker.thread != worker::failed;
}

uint64_t start_beside(void (*work)(void*), void* context) {
  if (g_worker.thread == worker::none) {
    g_worker.thread = works_beside() && start_thread() ? worker::running : worker::failed;
  }
  if (g_worker.thread != worker::running) {
    work(context);
    return 0;
  }
  // Only this side counts the pieces started.
  uint64_t n = g_worker.started.count.load(std::memory_order_relaxed);
  if (n >= SLOTS) wait_for(g_worker.done, n - SLOTS + 1);
  g_worker.slots[n % SLOTS] = piece{work, context};
  count_one(g_worker.started);
  return n + 1;
}

void wait_beside(uint64_t ticket) {
  if (ticket != 0) wait_for(g_worker.done, ticket);
}

}  // namespace tavro::host
