// What a child started now would inherit from this process, and which files it holds open.
#pragma once

#include <set>
#include <string>

namespace penlark::testing {

// "fd -> target" for each descriptor above 2 without close-on-exec.
std::set<std::string> inheritable_descriptors();

// Those of now that were not there in `before` (the test runner may hand us some of its own).
std::set<std::string> new_inheritable_descriptors(const std::set<std::string>& before);

// Whether `fd` is open and close-on-exec.
bool is_close_on_exec(int fd);

// How many descriptors of this process are open on the file now at `path`.
int descriptors_on(const std::string& path);

}  // namespace penlark::testing
