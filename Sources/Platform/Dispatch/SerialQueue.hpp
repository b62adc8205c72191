// A serial queue: blocks run one at a time, in the order they were queued, on the queue's own
// thread (named after the label), so state kept on the queue needs no lock. Asynchronous operations
// started on executor() (sockets, timers) also complete on that thread, between blocks.
//
// A block that throws is logged and the queue goes on with the next one: the queue's users (a log
// that never fails its callers, a connection that reports through callbacks) must not lose the
// queue to one bad block. Owned by one object; async() from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>

namespace quorvane {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the blocks queued before this call, abandons asynchronous operations still under way and
  // joins the thread. Requires: not called on the queue's own thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  // Queues `block` and returns at once. Any thread.
  void async(std::function<void()> block);
  boost::asio::any_io_executor executor() const;
  // True on the queue's own thread.
  bool isCurrent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane
