// An audio file open for writing. The container follows the file name's extension (".wav" RIFF
// WAVE, ".aif" or ".aiff" AIFF, ".caf" CAF); the samples are stored as the settings say and handed
// over in the processing format. A new file is created with mode 0600 from the start. The header is
// brought up to date after every write, so a process that dies mid-recording leaves a readable file
// with everything written so far. Owned by its creator; one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane::avfaudio {

class AVAudioFile {
 public:
  // Creates or truncates the file. Throws AVFAudioError when the extension names no container, the
  // settings cannot be stored in it, or the file cannot be created.
  static std::unique_ptr<AVAudioFile> forWriting(const std::filesystem::path& url,
                                                 const AVAudioFormatSettings& settings,
                                                 AVAudioCommonFormat commonFormat,
                                                 bool interleaved);
  ~AVAudioFile();  // closes the file
  AVAudioFile(const AVAudioFile&) = delete;
  AVAudioFile& operator=(const AVAudioFile&) = delete;

  [[nodiscard]] const std::filesystem::path& url() const;
  [[nodiscard]] const AVAudioFormat& fileFormat() const;
  [[nodiscard]] const AVAudioFormat& processingFormat() const;
  // Frames written so far.
  [[nodiscard]] std::int64_t length() const;

  // Appends the buffer's frameLength frames. Throws AVFAudioError when the buffer is not in the
  // processing format or the write fails; what was written before stays in the file.
  void write(const AVAudioPCMBuffer& buffer);
  // Makes everything written so far durable (the samples and the header): a power loss after it
  // returns loses none of it. Throws AVFAudioError when the system cannot; a closed file has
  // nothing to sync.
  void synchronize();
  // Finishes the file; later writes throw. Closing twice is harmless.
  void close();

 private:
  struct Impl;
  explicit AVAudioFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::avfaudio
