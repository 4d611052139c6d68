// The library headers most of the core's files include, compiled once for all of them
// (CMakeLists.txt gives it to the core as its precompiled header).
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
