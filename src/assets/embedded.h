// The interface files built into the program (library penlark_assets, generated at build
// time from the interface's build output). Only the window program and the end-to-end test
// server link it.
#pragma once

#include "assets/asset_table.h"

namespace penlark::assets {

const AssetTable& embedded_assets();

}  // namespace penlark::assets
