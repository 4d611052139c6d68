/*
 * Answers the character commands, keeping a character and its profile as two separate writes.
 * Creates from the page and from an extraction meet in insert_character, and updates from both
 * meet in change_character. Each of these writes the character first and then calls write_profile,
 * which does nothing when the call carried no profile text. Plain reads and the delete go through
 * the storybible helpers, which take an error prefix and a repository call. New ids are made here
 * only for characters created by the page; extracted ones bring their own.
 */
#include "commands/character.h"

#include <fmt/format.h>

#include "commands/storybible_frame.h"
#include "common/output_line.h"
#include "common/uuid.h"
#include "records/character.h"
#include "records/character_extraction.h"
#include "repositories/chapter.h"
#include "repositories/character.h"

namespace penlark::commands::character {
namespace {

namespace repo = repositories::character;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

using OptText = std::optional<std::string>;

// The three profile texts a call carries; the profile row is written only when one is given.
struct ProfileTexts {
  OptText appearance;
  OptText personality;
  OptText background;
  // Tests whether a text was given, not what it holds: a text that is present but empty still
  // counts and causes a write.
  bool any() const { return appearance || personality || background; }
};

// A profile write replaces the whole row: the texts not carried become null.
Status<std::string> write_profile(const std::string& path, const std::string& character_id,
                                  int64_t book_id, const ProfileTexts& p) {
  // With no text given the stored profile, if there is one, stays untouched. This early return
  // matters because the write below is never partial: a call carrying only an appearance sends
  // null for the other five texts.
  if (!p.any()) return {};
  CharacterProfile profile{
      .character_id = character_id,
      .user_id = 0,
      .book_id = book_id,
      .appearance = p.appearance,
      .personality = p.personality,
      .background = p.background,
      .core_belief = std::nullopt,
      .speech_style = std::nullopt,
      .fixed_constraints = std::nullopt,
  };
  // An upsert lets create and update share this function, since the profile row may or may not
  // exist yet.
  if (auto s = repo::upsert_character_profile(path, profile); !s)
    return fail(with_cause("保存角色档案失败: ", s.error()));
  return {};
}

// Inserts the character and then its profile; a failed profile leaves the character stored.
CommandResult insert_character(const CommandContext& ctx, const std::string& path,
                               const std::string& id, int64_t book_id, const std::string& name,
                               const OptText& role_type, int32_t importance,
                               const ProfileTexts& profile) {
  // The id comes from the caller and may be a fresh UUID or the id an extraction chose. A new
  // character starts active.
  Character c{
      .id = id,
      .user_id = 0,
      .book_id = book_id,
      .name = name,
      .role_type = role_type,
      .importance = importance,
      .is_active = true,
      .created_at = storybible::now_text(ctx),
  };
  // The character goes in first, and a failure returns here, so no profile is written for a
  // character that was never stored.
  if (auto s = repo::create_character(path, c); !s)
    return fail(with_cause("创建角色失败: ", s.error()));
  PL_CHECK(write_profile(path, id, book_id, profile));
  return storybible::text_reply(id);
}

// What an update may change; none keeps the stored value.
struct CharacterChanges {
  OptText name;
  OptText role_type;
  std::optional<int32_t> importance;
};

CommandResult change_character(const std::string& path, const std::string& id,
                               const CharacterChanges& changes, const ProfileTexts& profile) {
  // The whole record is read so that the fields a change doesn't name are written back as they
  // were.
  auto found = repo::get_character(path, id);
  if (!found) return fail(with_cause("查询角色失败: ", found.error()));
  // An unknown id ends the call before anything is written, including the profile.
  if (!*found) return fail("角色不存在: " + id);
  Character c = std::move(**found);
  // Each change applies only when present. The role itself is optional in the record, so it is
  // copied as an optional, but an absent one means "keep": an update can replace a role and can't
  // clear it.
  if (changes.name) c.name = *changes.name;
  if (changes.role_type) c.role_type = changes.role_type;
  if (changes.importance) c.importance = *changes.importance;
  if (auto s = repo::update_character(path, c); !s)
    return fail(with_cause("更新角色失败: ", s.error()));
  // The book id is taken from the stored character, as an update call carries none.
  PL_CHECK(write_profile(path, id, c.book_id, profile));
  return dispatch::answer_null();
}

CommandResult create_character(const CommandContext& ctx, int64_t book_id, const std::string& name,
                               const OptText& role_type, int32_t importance,
                               const ProfileTexts& profile) {
  auto path = PL_TRY(ctx.store_path());
  // The UUID made here is also the reply, so the page learns the id it needs for later updates.
  return insert_character(ctx, path, new_uuid_v4(), book_id, name, role_type, importance, profile);
}

CommandResult update_character(const CommandContext& ctx, const std::string& id,
                               const CharacterChanges& changes, const ProfileTexts& profile) {
  auto path = PL_TRY(ctx.store_path());
  return change_character(path, id, changes, profile);
}

ProfileTexts profile_of(const ExtractedCharacter& c) {
  // Filled by position in the order appearance, personality, background. The members share one
  // type, so reordering them in ProfileTexts would still compile here and mix up the texts.
  return {c.appearance, c.personality, c.background};
}

CommandResult create_extracted_character(const CommandContext& ctx, int64_t book_id,
                                         const ExtractedCharacter& c) {
  auto path = PL_TRY(ctx.store_path());
  // The extraction's id is kept rather than replaced, so a later update_extracted_character
  // carrying the same id finds this row.
  return insert_character(ctx, path, c.id, book_id, c.name, c.role_type, c.importance,
                          profile_of(c));
}

// Name and importance are always those of the extraction; the role only when it has one.
CommandResult update_extracted_character(const CommandContext& ctx, const ExtractedCharacter& c) {
  auto path = PL_TRY(ctx.store_path());
  // The changes are filled by position too: name, role, importance. An id that isn't stored is an
  // error here; this command doesn't create the character.
  return change_character(path, c.id, {c.name, c.role_type, c.importance}, profile_of(c));
}

void debug_line(const std::string& text) { out_line("[DEBUG] " + text); }

// Only proves that the chapter exists; the reply never proposes a character.
CommandResult extract_characters_phased(const CommandContext& ctx,
                                        const ExtractCharactersRequest& request) {
  debug_line(
      fmt::format("extract_characters_phased 被调用: chapter_id={}, new_count=0, "
                  "update_count=0",
                  request.chapter_id));
  auto path = PL_TRY(ctx.store_path());
  // Nothing below adds to this result, so the counts logged and the reply both show it as
  // constructed.
  CharacterExtractionResult result;
  {
    // The inner block ends the connection's life before the reply is built.
    auto conn = db::open_connection(path);
    if (!conn) return fail(with_cause("打开数据库失败: ", conn.error()));
    // Only a failed lookup matters here; the book id it yields is not used.
    auto book = repositories::chapter::chapter_book_id(*conn, request.chapter_id);
    if (!book) return fail(with_cause("查询章节失败: ", book.error()));
  }
  debug_line(fmt::format("角色提取完成: new={}, updated={}", result.new_characters.size(),
                         result.updated_characters.size()));
  return dispatch::answer(ordered_json(result));
}

// Shared by create and update so that both decode the same three keys in the same way.
Expected<ProfileTexts, std::string> read_profile(const Args& a) {
  ProfileTexts p;
  p.appearance = PL_TRY(a.get<OptText>("appearance"));
  p.personality = PL_TRY(a.get<OptText>("personality"));
  p.background = PL_TRY(a.get<OptText>("background"));
  return p;
}

}  // namespace

std::vector<dispatch::CommandSpec> character_commands() {
  using dispatch::Mode;
  // An argument that fails to decode ends its call before any repository work.
  return {
      {"get_characters", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         // The repository is given a visitor and calls it for the characters it finds, so this
         // command doesn't collect them in a list of its own.
         return storybible::streamed_list<CharacterWithProfile>(
             ctx, "查询角色失败: ", [&](const std::string& p, const auto& visit) {
               return repo::each_character_with_profile(p, book_id, visit);
             });
       }},
      {"get_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         return storybible::read_one(ctx, "查询角色失败: ", [&](const std::string& p) {
           return repo::get_character_with_profile(p, id);
         });
       }},
      {"create_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto name = PL_TRY(a.get<std::string>("name"));
         auto role_type = PL_TRY(a.get<OptText>("roleType"));
         // Importance is required when creating, but optional in update_character, where leaving
         // it out keeps the stored one.
         auto importance = PL_TRY(a.get<int32_t>("importance"));
         auto profile = PL_TRY(read_profile(a));
         return create_character(ctx, book_id, name, role_type, importance, profile);
       }},
      {"update_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         CharacterChanges changes;
         changes.name = PL_TRY(a.get<OptText>("name"));
         changes.role_type = PL_TRY(a.get<OptText>("roleType"));
         changes.importance = PL_TRY(a.get<std::optional<int32_t>>("importance"));
         auto profile = PL_TRY(read_profile(a));
         return update_character(ctx, id, changes, profile);
       }},
      {"delete_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<std::string>("id"));
         return storybible::write_null(ctx, "删除角色失败: ", [&](const std::string& p) {
           return repo::delete_character(p, id);
         });
       }},
      {"create_extracted_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         // The book id travels beside the extracted character, because a create has no stored row
         // to take it from.
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto c = PL_TRY(a.get<ExtractedCharacter>("character"));
         return create_extracted_character(ctx, book_id, c);
       }},
      {"update_extracted_character", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto c = PL_TRY(a.get<ExtractedCharacter>("character"));
         return update_extracted_character(ctx, c);
       }},
      {"extract_characters_phased", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto request = PL_TRY(a.get<ExtractCharactersRequest>("request"));
         return extract_characters_phased(ctx, request);
       }},
  };
}

}  // namespace penlark::commands::character
