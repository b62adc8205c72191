/*
 * Wraps a pthread: start() creates it with an attribute object carrying the stack size, and the
 * static run() names it, runs the block, then sets finished_. join() joins at most once, and the
 * destructor calls it, so a started thread is joined before its object goes away.
 */
#include "Platform/Dispatch/Thread.hpp"

#include <cassert>
#include <cerrno>
#include <system_error>

namespace quorvane {

namespace {

// Why the kernel limit is 15: the name buffer is 16 bytes with the terminating zero.
constexpr std::size_t kKernelNameBytes = 15;

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

struct AttributesGuard {
  pthread_attr_t attributes;
  AttributesGuard() { pthread_attr_init(&attributes); }
  ~AttributesGuard() { pthread_attr_destroy(&attributes); }
};

}  // namespace

Thread::Thread(std::function<void()> block) : block_(std::move(block)) {}

Thread::~Thread() { join(); }

std::string Thread::kernelName(const std::string& name) {
  if (name.size() <= kKernelNameBytes) return name;
  // cut is the first byte dropped and moves back past continuation bytes; e.g. when bytes 14 and
  // 15 form one two-byte character, cut stops at 14 and 14 bytes are kept.
  std::size_t cut = kKernelNameBytes;
  while (cut > 0 && isUtf8Continuation(name[cut])) --cut;
  return name.substr(0, cut);
}

void Thread::start() {
  assert(!started_);
  AttributesGuard guard;
  if (stackSize_ != 0) {
    if (const int error = pthread_attr_setstacksize(&guard.attributes, stackSize_); error != 0) {
      throw std::system_error(error, std::generic_category(), "thread stack size");
    }
  }
  if (const int error = pthread_create(&handle_, &guard.attributes, &Thread::run, this);
      error != 0) {
    throw std::system_error(error, std::generic_category(), "thread start");
  }
  // Set only once creation succeeded, so join() after a failed start does nothing.
  started_ = true;
}

void Thread::join() {
  if (!started_ || joined_) return;
  pthread_join(handle_, nullptr);
  joined_ = true;
}

void* Thread::run(void* self) {
  auto& thread = *static_cast<Thread*>(self);
  if (!thread.name_.empty()) {
    // A name the kernel refuses only makes the thread harder to spot in a debugger.
    pthread_setname_np(pthread_self(), kernelName(thread.name_).c_str());
  }
  thread.block_();
  // Release pairs with the acquire in isFinished(), so the block's writes are visible to a thread
  // that reads true.
  thread.finished_.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace quorvane
