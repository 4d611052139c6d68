// An input method of the benchmark hook's own, so that a window test can compose text as an
// input method does (the machine that runs the tests has none to drive): a composition is begun
// with its preedit text shown in the page, then committed.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace penlark::shell {

// Puts `view` under the hook's input method (once) and shows `preedit` as the text being
// composed: a composition begun, or the one under way with its preedit text changed.
void bench_compose(WebKitWebView* view, const std::string& preedit);
// Ends the composition under way with `text` committed.
void bench_commit(WebKitWebView* view, const std::string& text);

}  // namespace penlark::shell
