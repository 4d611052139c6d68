/*
 * Finds an argument by key and words the rejection get() returns.
 */
#include "dispatch/args.h"

namespace penlark::dispatch {

const json* Args::find(std::string_view key) const {
  // A payload that is not an object reads as having no keys.
  if (!payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(key);
  return it == payload_.value.end() ? nullptr : &*it;
}

std::string Args::frame(std::string_view key, const std::string& cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

}  // namespace penlark::dispatch
