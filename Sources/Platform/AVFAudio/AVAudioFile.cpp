/*
 * Writes PCM audio files through libsndfile, using a descriptor opened here. forWriting maps the
 * file extension to a container and the settings to a stored encoding, and builds the processing
 * format from the caller's sample type. It opens the file owner-only and hands the descriptor to
 * libsndfile. write() checks each buffer against the processing format, interleaves it into Impl's
 * scratch when needed, and passes it to the typed libsndfile writer, which converts it to the
 * stored encoding. Hooks in AVFAudioFaults can fail the creation, cap the number of frames written
 * and fail a sync.
 */
#include "Platform/AVFAudio/AVAudioFile.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane::avfaudio {

namespace {

// Codes of the errors thrown here: the platform's "unsupported file type" and "unsupported format",
// or errno.
constexpr std::int32_t kFileTypeUnsupported = 0x7479703f;  // 'typ?'
constexpr std::int32_t kFormatUnsupported = 0x666d743f;    // 'fmt?'

// Lets unique_ptr run sf_close whenever the handle is reset or destroyed.
struct SndfileClose {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileClose>;

// The extension is compared case-insensitively, so "Take.WAV" matches. A missing or unknown
// extension gives nullopt, which is reported as an unsupported file type.
std::optional<int> containerFor(const std::filesystem::path& url) {
  std::string extension = url.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".wav") return SF_FORMAT_WAV;
  if (extension == ".aif" || extension == ".aiff") return SF_FORMAT_AIFF;
  if (extension == ".caf") return SF_FORMAT_CAF;
  return std::nullopt;
}

// Only linear PCM has an encoding here. A 24-bit integer setting, for example, gives nullopt.
std::optional<int> encodingFor(const AVAudioFormatSettings& settings) {
  if (settings.formatID != coreaudio::kAudioFormatLinearPCM) return std::nullopt;
  if (settings.isFloat && settings.bitDepth == 32) return SF_FORMAT_FLOAT;
  if (settings.isFloat && settings.bitDepth == 64) return SF_FORMAT_DOUBLE;
  if (!settings.isFloat && settings.bitDepth == 16) return SF_FORMAT_PCM_16;
  if (!settings.isFloat && settings.bitDepth == 32) return SF_FORMAT_PCM_32;
  return std::nullopt;
}

// Covers the same four depth and type pairs as encodingFor, giving the sample type stored in the
// file for fileFormat. formatID is left to encodingFor, and forWriting requires both to succeed.
std::optional<AVAudioCommonFormat> commonFormatOf(const AVAudioFormatSettings& settings) {
  if (settings.isFloat) {
    if (settings.bitDepth == 32) return AVAudioCommonFormat::pcmFormatFloat32;
    if (settings.bitDepth == 64) return AVAudioCommonFormat::pcmFormatFloat64;
    return std::nullopt;
  }
  if (settings.bitDepth == 16) return AVAudioCommonFormat::pcmFormatInt16;
  if (settings.bitDepth == 32) return AVAudioCommonFormat::pcmFormatInt32;
  return std::nullopt;
}

// The message names only the file's last path component: "/tmp/a/b.wav" appears as "b.wav".
AVFAudioError creationError(const std::filesystem::path& url, std::int32_t code,
                            const std::string& reason) {
  return AVFAudioError(code,
                       "cannot create the audio file " + url.filename().string() + ": " + reason);
}

}  // namespace

struct AVAudioFile::Impl {
  std::filesystem::path url;
  AVAudioFormat fileFormat;
  AVAudioFormat processingFormat;
  UniqueFd descriptor;
  SndfileHandle file;  // declared after descriptor: closed first
  // Counted in frames, not samples.
  std::int64_t length = 0;
  // Kept between writes, so buffers of the same size reuse its storage.
  std::vector<std::byte> interleaved;  // scratch for non-interleaved buffers

  // Writes frames of interleaved samples in the processing format; answers how many were written.
  std::int64_t writeInterleaved(const void* samples, std::int64_t frames) {
    // libsndfile counts samples across all channels: 512 frames of 2 channels are 1024 items.
    const sf_count_t items = frames * processingFormat.channelCount();
    sf_count_t written = 0;
    switch (processingFormat.commonFormat()) {
      case AVAudioCommonFormat::pcmFormatInt16:
        written = sf_write_short(file.get(), static_cast<const short*>(samples), items);
        break;
      case AVAudioCommonFormat::pcmFormatInt32:
        written = sf_write_int(file.get(), static_cast<const int*>(samples), items);
        break;
      case AVAudioCommonFormat::pcmFormatFloat32:
        written = sf_write_float(file.get(), static_cast<const float*>(samples), items);
        break;
      case AVAudioCommonFormat::pcmFormatFloat64:
        written = sf_write_double(file.get(), static_cast<const double*>(samples), items);
        break;
      case AVAudioCommonFormat::otherFormat:
        break;
    }
    // Integer division drops a partial frame: 1023 samples in 2 channels count as 511 frames.
    const std::int64_t framesWritten = written / processingFormat.channelCount();
    length += framesWritten;
    return framesWritten;
  }

  // The buffer's samples as one interleaved run.
  const void* interleavedSamples(const AVAudioPCMBuffer& buffer) {
    const std::byte* base = channelBase(buffer, 0);
    // Interleaved or mono data is already one run, so it is written straight from channel 0
    // without a copy.
    if (processingFormat.isInterleaved() || processingFormat.channelCount() == 1) return base;
    const std::size_t sampleBytes = processingFormat.bytesPerSample();
    const std::size_t channels = processingFormat.channelCount();
    // Sized on every call to frames × channels × bytes per sample: 256 frames × 2 channels × 4
    // bytes = 2048 bytes.
    interleaved.resize(std::size_t{buffer.frameLength()} * channels * sampleBytes);
    for (std::size_t c = 0; c < channels; ++c) {
      const std::byte* channel = channelBase(buffer, c);
      for (std::size_t i = 0; i < buffer.frameLength(); ++i) {
        // Sample i of channel c goes to slot i × channels + c, giving left 0, right 0, left 1,
        // right 1 for stereo.
        std::memcpy(&interleaved[(i * channels + c) * sampleBytes], channel + i * sampleBytes,
                    sampleBytes);
      }
    }
    return interleaved.data();
  }

  // Channel c's first sample: the buffer exposes typed pointers for float and 16-bit data; other
  // types are laid out the same way, channel after channel, from channel 0.
  static const std::byte* channelBase(const AVAudioPCMBuffer& buffer, std::size_t c) {
    if (buffer.floatChannelData() != nullptr)
      return reinterpret_cast<const std::byte*>(buffer.floatChannelData()[c]);
    if (buffer.int16ChannelData() != nullptr)
      return reinterpret_cast<const std::byte*>(buffer.int16ChannelData()[c]);
    return nullptr;
  }
};

std::unique_ptr<AVAudioFile> AVAudioFile::forWriting(const std::filesystem::path& url,
                                                     const AVAudioFormatSettings& settings,
                                                     AVAudioCommonFormat commonFormat,
                                                     bool interleaved) {
  // The hook runs before anything touches the disk.
  if (auto failure = faults::failFileCreation()) throw creationError(url, EIO, *failure);
  const std::optional<int> container = containerFor(url);
  if (!container) throw creationError(url, kFileTypeUnsupported, "the file type is not supported");
  const std::optional<int> encoding = encodingFor(settings);
  const std::optional<AVAudioCommonFormat> storedFormat = commonFormatOf(settings);
  const std::optional<AVAudioFormat> processing = AVAudioFormat::make(
      commonFormat, settings.sampleRate, settings.numberOfChannels, interleaved);
  // The processing type must be Int16 or Float32, the two types channelBase can reach through the
  // buffer's typed pointers.
  const bool typed = commonFormat == AVAudioCommonFormat::pcmFormatInt16 ||
                     commonFormat == AVAudioCommonFormat::pcmFormatFloat32;
  // All four checks run before open(), so refused settings leave an existing file at that path
  // untouched.
  if (!encoding || !storedFormat || !processing || !typed) {
    throw creationError(url, kFormatUnsupported, "the audio format is not supported");
  }

  // Created owner-only from the first moment: the recording is private before anyone could open it.
  UniqueFd descriptor(::open(url.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // errno is read directly after the failed open().
  if (!descriptor.valid()) throw creationError(url, errno, std::strerror(errno));
  SF_INFO info{};
  // The cast truncates the rate: 44100.5 Hz becomes 44100.
  info.samplerate = static_cast<int>(settings.sampleRate);
  info.channels = static_cast<int>(settings.numberOfChannels);
  info.format = *container | *encoding;
  // libsndfile rejects combinations of container, encoding and channel count that it cannot write.
  if (!sf_format_check(&info))
    throw creationError(url, kFormatUnsupported, "the audio format is not supported");
  // SF_FALSE leaves the descriptor open when libsndfile closes, so the UniqueFd alone closes it.
  SndfileHandle file(sf_open_fd(descriptor.get(), SFM_WRITE, &info, SF_FALSE));
  // With nullptr, sf_strerror reports why the last open failed.
  if (!file) throw creationError(url, kFormatUnsupported, sf_strerror(nullptr));
  // Rewriting the header after every write keeps the file readable if the process dies
  // mid-recording.
  sf_command(file.get(), SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // The header the library writes on opening gives the RIFF chunk no room for the format and data
  // chunks, which strict readers refuse: a process killed before its first samples must leave an
  // empty recording instead.
  sf_command(file.get(), SFC_UPDATE_HEADER_NOW, nullptr, 0);

  // Describes the storage: the stored sample type, interleaved unless the settings say otherwise.
  const AVAudioFormat fileFormat(*storedFormat, settings.sampleRate, settings.numberOfChannels,
                                 !settings.isNonInterleaved);
  // The initializers follow Impl's member order, starting with a length of 0 and empty scratch.
  auto impl = std::make_unique<Impl>(
      Impl{url, fileFormat, *processing, std::move(descriptor), std::move(file), 0, {}});
  return std::unique_ptr<AVAudioFile>(new AVAudioFile(std::move(impl)));
}

AVAudioFile::AVAudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AVAudioFile::~AVAudioFile() { close(); }

const std::filesystem::path& AVAudioFile::url() const { return impl_->url; }

const AVAudioFormat& AVAudioFile::fileFormat() const { return impl_->fileFormat; }

const AVAudioFormat& AVAudioFile::processingFormat() const { return impl_->processingFormat; }

std::int64_t AVAudioFile::length() const { return impl_->length; }

void AVAudioFile::write(const AVAudioPCMBuffer& buffer) {
  Impl& s = *impl_;
  // After close() the handle is null, so writing to a closed file lands here.
  if (!s.file) throw AVFAudioError(EBADF, "the audio file is closed");
  const AVAudioFormat& format = buffer.format();
  // Only the sample type, channel count and layout are compared. The sample rate is not checked.
  if (format.commonFormat() != s.processingFormat.commonFormat() ||
      format.channelCount() != s.processingFormat.channelCount() ||
      format.isInterleaved() != s.processingFormat.isInterleaved()) {
    throw AVFAudioError(kFormatUnsupported, "the buffer is not in the file's processing format");
  }
  const faults::WriteLimit limit = faults::writeLimit();
  // A buffer that would take length past limit.frames is cut short. With a limit of 1000, a length
  // of 900 and 256 frames, 100 frames are written and then the limit error is thrown. Once the
  // limit is reached, the std::max gives 0 frames.
  const bool overLimit = buffer.frameLength() > limit.frames - s.length;
  const std::int64_t frames = overLimit ? std::max<std::int64_t>(limit.frames - s.length, 0)
                                        : std::int64_t{buffer.frameLength()};
  const void* samples = s.interleavedSamples(buffer);
  // An empty run skips the writer. A short write throws with libsndfile's error, and length
  // already includes whatever frames were accepted.
  if (frames > 0 && s.writeInterleaved(samples, frames) < frames) {
    throw AVFAudioError(sf_error(s.file.get()), sf_strerror(s.file.get()));
  }
  // Thrown after the partial write, so the frames up to the limit stay in the file.
  if (overLimit) throw AVFAudioError(EIO, limit.description);
}

void AVAudioFile::synchronize() {
  Impl& s = *impl_;
  if (!s.file) return;
  // The fault hook runs before the real fsync.
  if (auto failure = faults::failSync()) throw AVFAudioError(EIO, *failure);
  // The header is rewritten after every write, so descriptor-level sync covers it too.
  if (::fsync(s.descriptor.get()) != 0) throw AVFAudioError(errno, std::strerror(errno));
}

void AVAudioFile::close() {
  // The sndfile handle is closed first, while the descriptor it writes through is still open.
  impl_->file.reset();
  impl_->descriptor.close();
}

}  // namespace quorvane::avfaudio
