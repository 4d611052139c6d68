#include "platform/freed_memory.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace penlark::platform {
namespace {

// The engine's allocator (libpas) exports it: nanoseconds a page may stay free.
constexpr const char* kMaxEpochDelta = "pas_scavenger_max_epoch_delta";
constexpr std::size_t kSettingSize = sizeof(std::uint64_t);
// The library the setting must come from.
constexpr std::string_view kEngineLibrary = "libjavascriptcoregtk-";

// The stable series whose allocator was read for the setting (type, unit and use). A stable
// series keeps its allocator as it is; a new one must be read again before it is added here.
struct CheckedSeries {
  unsigned major;
  unsigned minor;
};
constexpr CheckedSeries kCheckedSeries[] = {{2, 50}};

// The named symbol itself (not one that merely lies before the address), in the engine's own
// library, with its size and kind from that library's symbol table.
std::optional<DataSymbol> in_the_engine(const char* name) {
  void* address = dlsym(RTLD_DEFAULT, name);
  if (address == nullptr) return std::nullopt;
  Dl_info info{};
  void* entry = nullptr;
  if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return std::nullopt;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  if (info.dli_saddr != address || info.dli_sname == nullptr ||
      std::strcmp(info.dli_sname, name) != 0 || info.dli_fname == nullptr)
    return std::nullopt;
  const char* file = std::strrchr(info.dli_fname, '/');
  if (!std::string_view(file ? file + 1 : info.dli_fname).starts_with(kEngineLibrary))
    return std::nullopt;
  return DataSymbol{address, static_cast<std::size_t>(symbol->st_size),
                    ELF64_ST_TYPE(symbol->st_info) == STT_OBJECT};
}

// The setting's symbol when it is still the 8-byte variable that was read.
Expected<std::uint64_t*, std::string> the_setting(SymbolLookup lookup) {
  const auto found = (lookup ? lookup : in_the_engine)(kMaxEpochDelta);
  if (!found || found->address == nullptr) return fail("the engine has no such setting");
  if (!found->is_object) return fail("the engine's symbol is not a variable");
  if (found->size != kSettingSize)
    return fail("the engine's variable has " + std::to_string(found->size) + " bytes, not " +
                std::to_string(kSettingSize));
  return static_cast<std::uint64_t*>(found->address);
}

}  // namespace

std::string to_string(EngineVersion version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.micro);
}

bool engine_checked(EngineVersion version) {
  for (const auto& series : kCheckedSeries)
    if (version.major == series.major && version.minor == series.minor) return true;
  return false;
}

Status<std::string> keep_freed_pages(std::chrono::milliseconds how_long, EngineVersion running,
                                     SymbolLookup lookup) {
  if (how_long.count() <= 0) return fail("no time to keep freed pages");
  if (!engine_checked(running)) return fail("WebKitGTK " + to_string(running) + " is not checked");
  auto setting = the_setting(lookup);
  if (!setting) return fail(setting.error());
  **setting = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(how_long).count());
  return {};
}

std::optional<std::chrono::nanoseconds> freed_pages_delay(SymbolLookup lookup) {
  auto setting = the_setting(lookup);
  if (!setting) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(**setting));
}

std::string freed_pages_report(EngineVersion running, const Status<std::string>& kept,
                               SymbolLookup lookup) {
  std::string line = "WebKitGTK " + to_string(running) + ": ";
  line += kept ? "kept" : "engine's default (" + kept.error() + ")";
  const auto delay = freed_pages_delay(lookup);
  line += ", delay " + (delay ? std::to_string(delay->count()) + " ns" : std::string("unknown"));
  return line;
}

}  // namespace penlark::platform
