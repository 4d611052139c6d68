// One running program per store: what a start does before it touches the store's folder or a
// port, and what a second start says.
#pragma once

#include <string>

#include "common/expected.h"

namespace penlark {

// What a second start writes on standard error and shows before it exits.
inline constexpr const char* kAlreadyRunningText = "penlark 已在运行，请使用已打开的窗口。";
// Its exit status.
inline constexpr int kAlreadyRunningStatus = 1;

// Takes the lock of the store this start is about to use, for the process's life. Fails with
// kAlreadyRunningText when another process holds it. A lock that cannot be taken for another
// reason (a folder one cannot write) is noted on standard error and start-up goes on, as it
// does without a usable store; so does a start without a data folder.
Status<std::string> claim_the_store();

}  // namespace penlark
