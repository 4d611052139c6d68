// AI conflict detection over one chapter: three checks (characters, recorded world, the
// chapter's own time line), one model call each, through a connection of the run's own.
// The findings replace the chapter's still-pending records in one transaction, so a failed
// run leaves the previous findings as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/expected.h"
#include "grpc/client.h"
#include "records/conflict.h"

namespace penlark::services {

enum class ConflictType { CharacterConsistency = 0, WorldRules = 1, TimelineCoherence = 2 };
enum class Severity { Critical = 0, Major = 1, Minor = 2 };

struct DetectedConflict {
  ConflictType conflict_type = ConflictType::CharacterConsistency;
  Severity severity = Severity::Minor;
  std::string description;
  std::optional<std::string> conflict_text;
  std::optional<std::string> related_entity_name;
  std::optional<std::string> fix_suggestion;
  // Never filled by detection.
  std::optional<int64_t> text_start_position;
  std::optional<int64_t> text_end_position;
  std::optional<std::string> related_entity_id;
};

// The store and a manager of the run's own (never the shared one): its first call connects.
struct ConflictDetectionService {
  std::string db_path;
  std::shared_ptr<GrpcClient> grpc;
};

namespace conflict_detection {

// The whole reply of one streamed chat call with the conflict system prompt.
Expected<std::string, std::string> call_model(const ConflictDetectionService& service,
                                              const std::string& prompt);

// Never fails: an unusable reply or element gives fewer conflicts. `related_key` is
// "related_character", "related_rule" or none (the timeline check).
std::vector<DetectedConflict> parse_conflict_reply(std::string_view reply, ConflictType type,
                                                   std::optional<std::string_view> related_key);

Expected<std::vector<DetectedConflict>, std::string> check_character_consistency(
    const ConflictDetectionService& service, const std::string& content, int64_t book_id);
Expected<std::vector<DetectedConflict>, std::string> check_world_rules(
    const ConflictDetectionService& service, const std::string& content, int64_t book_id);
Expected<std::vector<DetectedConflict>, std::string> check_timeline_coherence(
    const ConflictDetectionService& service, const std::string& content);

}  // namespace conflict_detection

// chapter_id and user_id are left 0 for the caller to set.
CreateConflictRequest detected_conflict_to_request(const DetectedConflict& c);

// The command's body: reads the chapter, runs the three checks in order, then replaces the
// chapter's pending records with the findings, stamped with `clock`'s time when they are
// stored; answers the stored records in insert order.
Expected<std::vector<ConflictRecord>, std::string> detect_conflicts(
    const std::string& db_path, const GrpcClientSettings& settings, int64_t chapter_id,
    const UtcClock& clock);

}  // namespace penlark::services
