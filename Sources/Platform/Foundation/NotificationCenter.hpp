// A notification centre: observers register a block for a notification name and are called, in the
// order they registered, each time the name is posted. Registration answers an `Observation`, an
// RAII token that removes the observer when destroyed (also after the centre is gone). An observer
// may name an owner that the centre holds weakly: once the owner is gone the block is skipped, so
// a centre never keeps its observers' owners alive. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class NotificationCenter {
 public:
  class Observation {
   public:
    Observation() = default;
    ~Observation() { reset(); }
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    // Removes the observer now.
    void reset();
    bool isActive() const;

   private:
    friend class NotificationCenter;
    struct State;
    Observation(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  [[nodiscard]] Observation addObserver(std::string name, std::function<void()> block);
  // The block runs only while `owner` lives.
  [[nodiscard]] Observation addObserver(std::string name, std::weak_ptr<const void> owner,
                                        std::function<void()> block);
  // Calls the observers of `name`; an observer added or removed during the post takes effect
  // from the next post.
  void post(std::string_view name);
  std::size_t observerCount(std::string_view name) const;

 private:
  std::shared_ptr<Observation::State> state_;
};

}  // namespace quorvane
