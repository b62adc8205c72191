// What one dictation take asks of the speech-to-text service: the take's token and the server's
// dictation settings. The token comes from a TokenSource; the settings are the coordinator's last
// fetched dictation configuration (defaults when none was fetched yet).
//
// No service route issues a per-take token, so none is bound here: the application supplies a
// TokenSource, and a token source that throws ends the take as a sign-in failure of the
// transcription service (the session reports it as "auth_error").
//
// A keyterm list the realtime service would refuse (more than 50 terms, a term over 20 characters,
// a blank term) is dropped rather than failing every take, and the refusal is logged once per list.
// Main actor only; shared, so sessions can hold it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Task.hpp"
#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"
#include "QuorvaneCaptureCore/RedariDictationRequest.hpp"

namespace quorvane {

class DictationConfigProvider : public std::enable_shared_from_this<DictationConfigProvider> {
 public:
  // Issues a token the realtime service accepts for one session; throws when it cannot.
  class TokenSource {
   public:
    virtual ~TokenSource() = default;
    virtual Task<std::string> token() = 0;
  };
  // The last dictation configuration the coordinator fetched, if any.
  using CurrentConfig = std::function<std::optional<MacDictationConfig>()>;

  DictationConfigProvider(std::shared_ptr<TokenSource> tokens, CurrentConfig currentConfig);

  // One take's configuration; rethrows the token source's error.
  Task<RedariDictationRequest::Config> provide();
  // provide() as the session's provider, holding this object.
  RedariDictationSession::ConfigProvider sessionProvider();

 private:
  // The server's keyterms when the service would take them, else none.
  std::vector<std::string> acceptedKeyterms(const std::vector<std::string>& terms);

  const std::shared_ptr<TokenSource> tokens_;
  const CurrentConfig currentConfig_;
  // The refused list last logged, so a refusal is logged once and not at every take.
  std::optional<std::vector<std::string>> loggedRefusal_;
};

}  // namespace quorvane
