// The worldview repository: world elements, inference-side elements, snapshots and
// inference logs, and quests.
#pragma once

#include "repositories/quest.h"
#include "repositories/worldview_elements.h"
#include "repositories/worldview_inference.h"
#include "repositories/worldview_snapshots.h"
