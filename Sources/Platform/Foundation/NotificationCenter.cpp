/*
 * Observers live in a State that the centre holds strongly and each Observation token holds
 * weakly, so a token that outlives the centre finds no state and its reset does nothing. Each
 * registration takes the next id from the state, and a token removes its entry by that id. post
 * walks a snapshot of the entries in registration order and calls those whose name matches, whose
 * owner (if any) still lives, and which are still registered. addObserver and post assert the main
 * thread.
 */
#include "Platform/Foundation/NotificationCenter.hpp"

#include <algorithm>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {

struct NotificationCenter::Observation::State {
  struct Entry {
    std::uint64_t id = 0;
    std::string name;
    bool hasOwner = false;
    std::weak_ptr<const void> owner;
    std::function<void()> block;
  };
  std::vector<Entry> entries;
  std::uint64_t nextId = 1;

  void remove(std::uint64_t id) {
    std::erase_if(entries, [id](const Entry& entry) { return entry.id == id; });
  }
};

// Emptying the source keeps its destructor from removing the entry this token now owns.
NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.state_.reset();
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(
    Observation&& other) noexcept {
  if (this != &other) {
    // This token's own observer is removed before it takes over the other's.
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.state_.reset();
  }
  return *this;
}

void NotificationCenter::Observation::reset() {
  // lock fails once the centre, and with it the state, is gone; there is then nothing to remove.
  if (auto state = state_.lock()) state->remove(id_);
  state_.reset();
}

bool NotificationCenter::Observation::isActive() const {
  const auto state = state_.lock();
  if (!state) return false;
  return std::any_of(state->entries.begin(), state->entries.end(),
                     [this](const State::Entry& entry) { return entry.id == id_; });
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<Observation::State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Observation NotificationCenter::addObserver(std::string name,
                                                                std::function<void()> block) {
  assertMainThread();
  // Ids start at 1 and only grow, so a removed id is never handed out again by the same centre.
  const std::uint64_t id = state_->nextId++;
  state_->entries.push_back({id, std::move(name), false, {}, std::move(block)});
  return Observation(state_, id);
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name,
                                                                std::weak_ptr<const void> owner,
                                                                std::function<void()> block) {
  assertMainThread();
  const std::uint64_t id = state_->nextId++;
  // hasOwner keeps an observer with no owner apart from one whose owner died: an empty weak_ptr
  // also reports expired.
  state_->entries.push_back({id, std::move(name), true, std::move(owner), std::move(block)});
  return Observation(state_, id);
}

void NotificationCenter::post(std::string_view name) {
  assertMainThread();
  // A copy: blocks may add or remove observers while the post runs.
  const auto entries = state_->entries;
  for (const auto& entry : entries) {
    if (entry.name != name) continue;
    if (entry.hasOwner && entry.owner.expired()) continue;
    // A block earlier in this post may have reset a later token: with A and B on "x", if A resets
    // B, B is still in the snapshot but not in the live list, so it is skipped. Entries added
    // during the post are not in the snapshot.
    const bool stillObserving = std::any_of(
        state_->entries.begin(), state_->entries.end(),
        [&entry](const Observation::State::Entry& live) { return live.id == entry.id; });
    if (stillObserving) entry.block();
  }
}

// Counts every entry with the name, including those whose owner has expired.
std::size_t NotificationCenter::observerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(state_->entries.begin(), state_->entries.end(),
                    [name](const Observation::State::Entry& entry) { return entry.name == name; }));
}

}  // namespace quorvane
