// Trending story ideas from the writing service: one page of them, or one by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/command.h"
#include "grpc/client.h"

namespace penlark::commands {

struct HotIdeaItem {
  int64_t id = 0;
  std::string book_name;
  std::string book_type;
  std::string book_intro;
  std::string book_image;
  int32_t status = 0;
  std::string created_at;
  std::string updated_at;
};

HotIdeaItem hot_idea_item_from(const hot_idea::HotIdeaInfo& info);
// The eight keys in member order.
ordered_json hot_idea_to_json(const HotIdeaItem& item);

// page defaults to 1, page_size to 20; neither is checked or clamped.
Expected<std::vector<HotIdeaItem>, std::string> get_hot_ideas(GrpcClient& grpc,
                                                              std::optional<int32_t> page,
                                                              std::optional<int32_t> page_size);
Expected<HotIdeaItem, std::string> get_hot_idea_detail(GrpcClient& grpc, int64_t id);

// get_hot_ideas, get_hot_idea_detail
std::vector<dispatch::CommandSpec> hot_idea_commands();

}  // namespace penlark::commands
