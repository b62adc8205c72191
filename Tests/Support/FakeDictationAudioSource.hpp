// The dictation microphone as a test drives it: a settable level, a start that may fail, counts of
// starts and stops, and the chunk callback the controller installed, which the test may call as the
// drain thread would. Main thread only, but for the callback.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include "QuorvaneCaptureKit/DictationAudioSource.hpp"

namespace quorvane::test {

class FakeDictationAudioSource final : public DictationAudioSource {
 public:
  void setOnChunk(ChunkCallback callback) override {
    onChunk_ = callback ? std::make_shared<const ChunkCallback>(std::move(callback)) : nullptr;
  }
  std::shared_ptr<const ChunkCallback> onChunk() const override { return onChunk_; }
  float peak() const override { return level; }
  void start() override {
    ++starts;
    if (failStart) throw std::runtime_error("no input device");
  }
  void stop() override { ++stops; }

  float level = 0.2f;
  bool failStart = false;
  int starts = 0;
  int stops = 0;

 private:
  std::shared_ptr<const ChunkCallback> onChunk_;
};

}  // namespace quorvane::test
