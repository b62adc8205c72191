/*
 * Stores the status code and the user-facing text that what() returns.
 */
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane::avfaudio {

AVFAudioError::AVFAudioError(std::int32_t code, std::string description)
    : code_(code), description_(std::move(description)) {}

}  // namespace quorvane::avfaudio
