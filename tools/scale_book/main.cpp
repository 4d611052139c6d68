// Writes the story bible of a long web novel into a store, for the benchmarks and the tests of
// the story-bible screens at scale:
//   penlark_scale_book STORE [--chapters=3000] [--days=730] [--characters=800] [--aliases=1185]
//                            [--relationships=1500] [--events=2000] [--threads=500]
//                            [--world=300] [--presence=6000] [--chapter-chars=2400]
// The store is made (or opened) by the program's own schema code; the book is added to it as
// one more book, straight into its tables, with its chapters spread over `days` days (as a book
// written over that time would be, which no command can stamp). Everything comes from a fixed
// seed: the same sizes give the same book, Chinese names and text throughout. Prints the new
// book's id.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/expected.h"
#include "database/manager.h"

namespace {

using namespace penlark;

struct Sizes {
  std::map<std::string, int> n = {
      {"chapters", 3000},      {"days", 730},           {"characters", 800}, {"aliases", 1185},
      {"relationships", 1500}, {"events", 2000},        {"threads", 500},    {"world", 300},
      {"presence", 6000},      {"chapter-chars", 2400},
  };
  int operator[](const char* name) const { return n.at(name); }
};

Expected<Sizes, std::string> read_sizes(int argc, char** argv) {
  Sizes sizes;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string name =
        arg.rfind("--", 0) == 0 && eq != std::string::npos ? arg.substr(2, eq - 2) : "";
    if (!sizes.n.count(name)) return fail("unknown argument: " + arg);
    char* end = nullptr;
    const long value = std::strtol(arg.c_str() + eq + 1, &end, 10);
    if (end == arg.c_str() + eq + 1 || *end != '\0' || value < 0 || value > 10'000'000)
      return fail("not a size: " + arg);
    sizes.n[name] = static_cast<int>(value);
  }
  if (sizes["days"] < 1) return fail("--days must be at least 1");
  return sizes;
}

// A fixed generator, so that a size gives the same book on every machine.
struct Random {
  uint64_t x = 20240601;
  uint32_t next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(x >> 33);
  }
  int below(int n) { return n > 0 ? static_cast<int>(next() % static_cast<uint32_t>(n)) : 0; }
  template <size_t N>
  const char* pick(const char* const (&words)[N]) {
    return words[below(N)];
  }
};

const char* const kSurnames[] = {"林",   "萧",   "叶", "苏", "陆", "沈", "顾", "韩", "秦",   "楚",
                                 "白",   "江",   "温", "谢", "燕", "唐", "宋", "柳", "慕容", "上官",
                                 "司马", "欧阳", "赵", "钱", "孙", "李", "周", "吴", "郑",   "王"};
const char* const kGiven[] = {"舟", "寒", "雪", "青", "云", "风", "月", "澜",
                              "晚", "清", "昭", "砚", "辰", "瑶", "霜", "墨",
                              "离", "川", "宁", "远", "歌", "鸣", "烟", "尘"};
const char* const kWords[] = {"少年", "玉佩", "青云门", "长老", "剑气", "秘境", "灵石", "丹药",
                              "师兄", "魔教", "天道",   "雷劫", "古籍", "符文", "阵法", "山门",
                              "江湖", "皇城", "密信",   "血脉", "神兽", "宗主", "弟子", "夜色",
                              "月光", "大殿", "石碑",   "传承", "誓言", "背叛", "复仇", "命运",
                              "因果", "风雪", "烈火",   "寒冰", "他",   "她",   "看见", "走进",
                              "忽然", "终于", "说道",   "心中", "远方"};
const char* const kRoles[] = {"supporting", "supporting", "minor",      "minor",
                              "minor",      "mentioned",  "antagonist", "supporting"};
const char* const kRelations[] = {"师徒", "兄弟", "仇敌", "恋人", "同门", "盟友", "主仆", "父子",
                                  "母女", "宿敌", "知己", "君臣", "故交", "债主", "结义"};
const char* const kAliasTypes[] = {"nickname", "title", "courtesy", "alias"};
const char* const kAliasWords[] = {"剑", "公子", "姑娘", "先生", "少主", "老怪", "仙子", "魔头"};
const char* const kEventTypes[] = {"battle", "meeting", "journey", "discovery"};
const char* const kThreadTypes[] = {"character", "item", "event", "location", "emotion", "plot"};
const char* const kThreadStatus[] = {"active",    "active",   "active",
                                     "triggered", "resolved", "abandoned"};
const char* const kSeasons[] = {"春", "夏", "秋", "冬"};
const char* const kQuestStatus[] = {"not_started", "in_progress", "completed", "skipped"};

// About `chars` characters of prose from the word list, with commas and full stops.
std::string prose(Random& rng, int chars) {
  std::string s;
  for (int n = 0; n < chars;) {
    const char* w = rng.pick(kWords);
    s += w;
    n += static_cast<int>(std::strlen(w) / 3);
    if (rng.below(8) == 0) {
      s += rng.below(3) ? "，" : "。";
      ++n;
    }
  }
  return s;
}

// Distinct for the first 30 x 24 x 24 characters.
std::string name_of(int i) {
  constexpr int S = std::size(kSurnames), G = std::size(kGiven);
  std::string name = std::string(kSurnames[i % S]) + kGiven[(i / S) % G];
  if (i >= S) name += kGiven[(i / S / G + i) % G];
  return name;
}

// A prepared insert bound by position and run once per row.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) ok_ = false;
  }
  Insert(const Insert&) = delete;
  ~Insert() { sqlite3_finalize(s_); }
  Insert& i(int64_t v) {
    ok_ = ok_ && sqlite3_bind_int64(s_, ++n_, v) == SQLITE_OK;
    return *this;
  }
  Insert& t(const std::string& v) {
    ok_ = ok_ && sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Expected<int64_t, std::string> run() {
    ok_ = ok_ && sqlite3_step(s_) == SQLITE_DONE;
    sqlite3_reset(s_);
    n_ = 0;
    if (!ok_) return fail(std::string("insert failed: ") + sqlite3_errmsg(db_));
    return sqlite3_last_insert_rowid(db_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  int n_ = 0;
  bool ok_ = true;
};

std::string character_id(int64_t book, int i) {
  return "scale-" + std::to_string(book) + "-c" + std::to_string(i);
}

Expected<int64_t, std::string> seed_book(sqlite3* db, const Sizes& n) {
  Random rng;
  constexpr int64_t kStart = 1700000000;  // the first chapter's day
  const int chapters = n["chapters"], characters = n["characters"];
  const std::string title = "长夜行（" + std::to_string(chapters) + "章）";
  const int64_t book =
      PL_TRY(Insert(db,
                    "INSERT INTO books (title, user_id, description, chapter_count, created_at) "
                    "VALUES (?, 0, ?, ?, ?)")
                 .t(title)
                 .t(prose(rng, 60))
                 .i(chapters)
                 .i(kStart)
                 .run());

  std::vector<int64_t> chapter_ids;
  {
    Insert ch(db,
              "INSERT INTO chapters (book_id, title, word_count, content, created_at, "
              "chapter_index, story_time, season) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int c = 0; c < chapters; ++c) {
      const int chars = n["chapter-chars"] / 2 + rng.below(n["chapter-chars"] + 1);
      const int64_t day = static_cast<int64_t>(c) * n["days"] / std::max(chapters, 1);
      const int year = c / 360 + 1;
      chapter_ids.push_back(PL_TRY(ch.i(book)
                                       .t("第" + std::to_string(c + 1) + "章 " + prose(rng, 4))
                                       .i(chars)
                                       .t(prose(rng, chars))
                                       .i(kStart + day * 86400 + rng.below(86400))
                                       .i(c + 1)
                                       .t("第" + std::to_string(year) + "年")
                                       .t(kSeasons[(c / 90) % 4])
                                       .run()));
    }
  }
  const auto chapter_at = [&](int k) {
    return chapter_ids.empty() ? 0 : chapter_ids[k % chapter_ids.size()];
  };
  const auto chapter_count = std::max(chapters, 1);

  {
    Insert c(db,
             "INSERT INTO characters (id, user_id, book_id, name, role_type, importance, "
             "is_active, created_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?)");
    Insert p(db,
             "INSERT INTO character_profiles (character_id, user_id, book_id, appearance, "
             "personality, background) VALUES (?, 0, ?, ?, ?, ?)");
    Insert s(
        db,
        "INSERT INTO character_states (character_id, user_id, book_id, physical_state, "
        "mental_state, motivation, last_location, updated_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < characters; ++i) {
      const std::string id = character_id(book, i);
      const char* role = i == 0 ? "protagonist" : rng.pick(kRoles);
      PL_TRY(c.t(id)
                 .i(book)
                 .t(name_of(i))
                 .t(role)
                 .i(i == 0 ? 5 : 1 + rng.below(5))
                 .i(rng.below(12) != 0)
                 .i(kStart + i)
                 .run());
      PL_TRY(p.t(id).i(book).t(prose(rng, 16)).t(prose(rng, 12)).t(prose(rng, 40)).run());
      if (i % 2 == 0)
        PL_TRY(s.t(id)
                   .i(book)
                   .t(prose(rng, 8))
                   .t(prose(rng, 8))
                   .t(prose(rng, 10))
                   .t(prose(rng, 3))
                   .i(kStart + i)
                   .run());
    }
  }
  if (characters > 0) {
    Insert a(db,
             "INSERT INTO character_aliases (id, user_id, book_id, character_id, alias, "
             "alias_type, created_at) VALUES (?, 0, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n["aliases"]; ++i) {
      const int who = i % characters;
      PL_TRY(a.t("scale-" + std::to_string(book) + "-a" + std::to_string(i))
                 .i(book)
                 .t(character_id(book, who))
                 .t(name_of(who).substr(0, 3) + rng.pick(kAliasWords))
                 .t(rng.pick(kAliasTypes))
                 .i(kStart + i)
                 .run());
    }
    // A book's relationships gather round its leads: a share start or end at the protagonist.
    Insert r(db,
             "INSERT INTO character_relationships (id, user_id, book_id, from_character_id, "
             "to_character_id, relation_type, trust_level, description, source_chapter_id, "
             "source_chapter_index, updated_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n["relationships"]; ++i) {
      int from = rng.below(characters), to = rng.below(characters);
      if (i % 10 == 0) from = 0;
      if (from == to) to = (to + 1) % characters;
      const int k = rng.below(chapter_count);
      PL_TRY(r.t("scale-" + std::to_string(book) + "-r" + std::to_string(i))
                 .i(book)
                 .t(character_id(book, from))
                 .t(character_id(book, to))
                 .t(rng.pick(kRelations))
                 .i(rng.below(21) - 10)
                 .t(prose(rng, 12))
                 .t(std::to_string(chapter_at(k)))
                 .i(k + 1)
                 .i(kStart + i)
                 .run());
    }
    Insert l(db,
             "INSERT INTO character_presence_logs (id, user_id, book_id, character_id, "
             "chapter_id, chapter_index, presence_type, action_summary, location, created_at) "
             "VALUES (?, 0, ?, ?, ?, ?, 'appear', ?, ?, ?)");
    for (int i = 0; i < n["presence"] && chapters > 0; ++i) {
      const int who = rng.below(characters) * rng.below(characters) / characters;
      const int k = rng.below(chapters);
      PL_TRY(l.t("scale-" + std::to_string(book) + "-p" + std::to_string(i))
                 .i(book)
                 .t(character_id(book, who))
                 .t(std::to_string(chapter_at(k)))
                 .i(k + 1)
                 .t(prose(rng, 10))
                 .t(prose(rng, 2))
                 .i(kStart + i)
                 .run());
    }
  }
  if (chapters > 0) {
    Insert e(db,
             "INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, "
             "event_type, description, story_time, duration_hours, affected_characters, "
             "created_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n["events"]; ++i) {
      const int k = static_cast<int>(static_cast<int64_t>(i) * chapters / std::max(n["events"], 1));
      PL_TRY(e.t("scale-" + std::to_string(book) + "-e" + std::to_string(i))
                 .i(book)
                 .i(chapter_at(k))
                 .i(k + 1)
                 .t(rng.pick(kEventTypes))
                 .t(prose(rng, 30))
                 .t("第" + std::to_string(k / 360 + 1) + "年" + kSeasons[(k / 90) % 4])
                 .i(rng.below(48))
                 .t("[\"" + character_id(book, rng.below(std::max(characters, 1))) + "\"]")
                 .i(kStart + i)
                 .run());
    }
    Insert f(db,
             "INSERT INTO foreshadowing_threads (id, user_id, book_id, chapter_id, "
             "chapter_index, thread_type, title, description, importance, status, "
             "related_characters, created_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < n["threads"]; ++i) {
      const int k = rng.below(chapters);
      PL_TRY(f.t("scale-" + std::to_string(book) + "-f" + std::to_string(i))
                 .i(book)
                 .i(chapter_at(k))
                 .i(k + 1)
                 .t(rng.pick(kThreadTypes))
                 .t(prose(rng, 5))
                 .t(prose(rng, 30))
                 .i(1 + rng.below(10))
                 .t(rng.pick(kThreadStatus))
                 .t("[\"" + character_id(book, rng.below(std::max(characters, 1))) + "\"]")
                 .i(kStart + i)
                 .run());
    }
  }
  for (const char* table : {"world_locations", "world_factions", "world_rules", "world_items"}) {
    Insert w(db,
             (std::string("INSERT INTO ") + table +
              " (id, user_id, book_id, name, description, first_chapter_index, volume_index, "
              "data_source, is_core, created_at) VALUES (?, 0, ?, ?, ?, ?, ?, 'inferred', ?, ?)")
                 .c_str());
    for (int i = 0; i < n["world"]; ++i)
      PL_TRY(w.t("scale-" + std::to_string(book) + "-" + table + std::to_string(i))
                 .i(book)
                 .t(prose(rng, 4))
                 .t(prose(rng, 50))
                 .i(1 + rng.below(chapter_count))
                 .i(i / 50)
                 .i(i % 7 == 0)
                 .i(kStart + i)
                 .run());
  }
  {
    Insert q(db,
             "INSERT INTO quest_nodes (id, user_id, book_id, name, description, status, "
             "line_type, related_character_ids, related_element_ids, depends_on_ids, "
             "volume_index, priority, start_chapter_index, data_source, created_at) "
             "VALUES (?, 0, ?, ?, ?, ?, ?, '[]', '[]', '[]', ?, ?, ?, 'inferred', ?)");
    for (int i = 0; i < n["world"]; ++i)
      PL_TRY(q.t("scale-" + std::to_string(book) + "-q" + std::to_string(i))
                 .i(book)
                 .t(prose(rng, 6))
                 .t(prose(rng, 40))
                 .t(rng.pick(kQuestStatus))
                 .t(i % 3 ? "side" : "main")
                 .i(i / 50)
                 .i(rng.below(11))
                 .i(1 + rng.below(chapter_count))
                 .i(kStart + i)
                 .run());
  }
  return book;
}

Expected<int64_t, std::string> make_book(const std::string& path, const Sizes& sizes) {
  {
    db::DatabaseManager manager{path, std::nullopt};
    if (!db::initialize(manager)) return fail("the store's schema could not be made at " + path);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return fail("cannot open " + path);
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  auto book = seed_book(db, sizes);
  sqlite3_exec(db, book ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return book;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strncmp(argv[1], "--", 2) == 0) {
    std::fprintf(stderr, "usage: %s STORE [--chapters=N] [--characters=N] ...\n", argv[0]);
    return 2;
  }
  const auto sizes = read_sizes(argc, argv);
  if (!sizes) {
    std::fprintf(stderr, "%s\n", sizes.error().c_str());
    return 2;
  }
  // The schema code's own notes go to stderr, so that stdout carries the book's id alone.
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  const auto book = make_book(argv[1], *sizes);
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  if (!book) {
    std::fprintf(stderr, "%s\n", book.error().c_str());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(*book));
  return 0;
}
