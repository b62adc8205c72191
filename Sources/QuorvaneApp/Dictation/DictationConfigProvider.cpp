/*
 * Builds one take's dictation request config from the coordinator's last fetched settings and a
 * token from the TokenSource. Keyterms the service would refuse are swapped for none, and each
 * refused list is logged once.
 */
#include "QuorvaneApp/Dictation/DictationConfigProvider.hpp"

#include <utility>

#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"

namespace quorvane {

DictationConfigProvider::DictationConfigProvider(std::shared_ptr<TokenSource> tokens,
                                                 CurrentConfig currentConfig)
    : tokens_(std::move(tokens)), currentConfig_(std::move(currentConfig)) {}

Task<RedariDictationRequest::Config> DictationConfigProvider::provide() {
  // The settings are read before the token is awaited, so a take uses them as they stood when
  // provide began.
  const MacDictationConfig settings = currentConfig_().value_or(MacDictationConfig{});
  RedariDictationRequest::Config config;
  config.keyterms = acceptedKeyterms(settings.keyterms);
  config.noVerbatim = settings.noVerbatim;
  config.languageCode = settings.languageCode;
  config.secondaryLanguage = settings.secondaryLanguage;
  // A throwing token source leaves this coroutine here, so no partial config is returned.
  config.token = co_await tokens_->token();
  co_return config;
}

RedariDictationSession::ConfigProvider DictationConfigProvider::sessionProvider() {
  // shared_from_this needs the provider owned by a shared_ptr; the session's provider then keeps
  // it alive.
  return [self = shared_from_this()] { return self->provide(); };
}

std::vector<std::string> DictationConfigProvider::acceptedKeyterms(
    const std::vector<std::string>& terms) {
  const std::optional<RedariKeyterms::Refusal> refusal = RedariKeyterms::validate(terms);
  if (!refusal) return terms;
  // Only the last refused list is remembered, and accepted lists do not clear it: refusing A, then
  // accepting B, then refusing A again logs nothing.
  if (loggedRefusal_ != terms) {
    const std::string line = "dictation keyterms dropped: " + refusal->logDescription();
    Log::write(line);
    DictationDiagnosticLog::write(line);
    loggedRefusal_ = terms;
  }
  return {};
}

}  // namespace quorvane
