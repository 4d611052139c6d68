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

// What a start without the lock says once, on standard error and in a notice beside its
// window, as it goes on.
inline constexpr const char* kUnlockedStartText =
    "无法锁定数据库，可能另有 penlark 正在使用它：本次启动不清理传输文件和备份。";

struct StoreClaim {
  // This process holds the store's lock: what an earlier run left may be swept.
  bool held = false;
};

// Takes the lock of the store this start is about to use (its folder's, platform/store_lock.h)
// for the process's life. Fails with kAlreadyRunningText when another process holds it. A
// lock that cannot be had at all (a folder one may not read) is noted on standard error and
// start-up goes on without the lock, as it does without a usable store; so does a start
// without a data folder. Without the lock nothing another process may be using is removed.
Expected<StoreClaim, std::string> claim_the_store();

}  // namespace penlark
