// AI story analysis through the fake writing service and the real dispatcher: the prompts
// sent (whole texts), their authorization, what the scripted replies leave in the store, an
// unreachable service, and remote calls that never hold the store-command workers.
#include "commands/story_analysis.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/book.h"
#include "database/connection.h"
#include "grpc/harness.h"
#include "support/wait_until.h"

namespace penlark::testing {
namespace {

std::string lines(std::initializer_list<std::string_view> ls, bool final_line_feed = true) {
  std::string out;
  bool first = true;
  for (auto l : ls) {
    if (!first) out += '\n';
    out += l;
    first = false;
  }
  if (final_line_feed) out += '\n';
  return out;
}

writing_tool::ChatWithDeepSeekRequest sent(const RecordedCall& call) {
  writing_tool::ChatWithDeepSeekRequest r;
  EXPECT_TRUE(r.ParseFromString(call.request_bytes));
  return r;
}

class StoryAnalysis : public ::testing::Test {
 protected:
  StoryAnalysis() {
    std::vector<dispatch::CommandSpec> table = commands::remote_service_commands();
    for (auto area : {commands::story_analysis_commands(), commands::book::book_commands()})
      for (auto& row : area) table.push_back(std::move(row));
    h.state->db_path = store.db_path();
    dispatcher = std::make_unique<dispatch::Dispatcher>(std::move(table), h.state, h.runtime);
  }

  dispatch::Outcome call(std::string_view command, std::string_view args) {
    return dispatch::invoke_and_wait(*dispatcher, command, args);
  }
  void sql(const std::string& text, const db::Params& params = {}) {
    auto conn = db::open_connection(store.db_path());
    ASSERT_TRUE(conn);
    auto r = db::execute(*conn, text, params);
    ASSERT_TRUE(r) << r.error().text << " in " << text;
  }
  int64_t scalar(const std::string& text) {
    auto conn = db::open_connection(store.db_path());
    auto r = db::query_int(*conn, text);
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : -1;
  }
  // Replies in call order; each is sent as two chunks, the second marked as the end.
  void script_replies(std::vector<std::string> replies) {
    auto next = std::make_shared<std::atomic<size_t>>(0);
    h.service.set([replies, next](FakeBehaviour& b) {
      b.chat = [replies, next](const writing_tool::ChatWithDeepSeekRequest&) {
        size_t i = (*next)++;
        std::string reply = i < replies.size() ? replies[i] : "";
        size_t half = reply.size() / 2;
        while (half > 0 && (static_cast<unsigned char>(reply[half]) & 0xC0) == 0x80) --half;
        return chunks_of({{reply.substr(0, half), false, 1}, {reply.substr(half), true, 2}});
      };
    });
  }

  Harness h;
  TempStore store;  // after the harness: its folders are the ones in use
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
};

TEST_F(StoryAnalysis, InferWorldviewSendsTheLayerPromptsWithTheUsersToken) {
  h.sign_in("tok-1");
  sql("INSERT INTO books (id, title, user_id, type_name) VALUES (5, '青云志', 7, '仙侠')");
  for (int i = 1; i <= 10; ++i)
    sql("INSERT INTO chapters (book_id, title, content, summary, chapter_index) "
        "VALUES (5, ?1, '正文', ?2, ?3)",
        {"章" + std::to_string(i), i == 10 ? "" : "摘要" + std::to_string(i), i});
  sql("INSERT INTO characters (id, user_id, book_id, name, role_type, importance) "
      "VALUES ('c1', 7, 5, '林风', '主角', 5)");
  script_replies({"[地点] 青云山 | 门派驻地\n[任务] 寻宝 | 找宝 | 进行中", "无更新"});

  auto out =
      call("infer_worldview", R"({"chapterId":99,"chapterSummary":"林风上山","chapterIndex":10,)"
                              R"("userId":7,"bookId":5})");
  ASSERT_TRUE(out.result) << out.result.error();
  const std::string first_reply = "[地点] 青云山 | 门派驻地\n[任务] 寻宝 | 找宝 | 进行中";
  EXPECT_EQ(*out.result,
            R"({"levels":[{"level":"realtime","world_elements":1,"quest_nodes":1,"token_count":)" +
                std::to_string(first_reply.size() / 2) +
                R"(},{"level":"summary","world_elements":0,"quest_nodes":0,"token_count":4}],)"
                R"("success":true})");

  auto calls = h.service.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.method, "ChatWithDeepSeekStream");
    EXPECT_EQ(c.authorization, "Bearer tok-1");
    EXPECT_FALSE(sent(c).use_system());
    EXPECT_EQ(sent(c).system_prompt(), "");
  }
  EXPECT_EQ(sent(calls[0]).prompt(),
            lines({"你是小说世界观分析助手。请从以下章节摘要中提取新出现的世界元素。", "",
                   "---书籍信息---", "书名：青云志", "类型：仙侠", "", "---当前卷快照---",
                   "暂无世界观快照", "", "---本章摘要---", "林风上山", "", "---输出格式---",
                   "[地点] 名称 | 简述", "[势力] 名称 | 简述", "[规则] 名称 | 简述",
                   "[任务] 名称 | 简述 | 状态", "", "如无新元素，输出：无新增"}));
  EXPECT_EQ(sent(calls[1]).prompt(),
            lines({"你是小说世界观分析助手。请整合近期章节内容，更新世界观元素和任务状态。",
                   "重点关注：新出现的地点、势力变化、规则揭示、任务进展。",
                   "",
                   "---书籍信息---",
                   "书名：青云志",
                   "类型：仙侠",
                   "",
                   "---当前卷快照---",
                   "暂无卷级快照",
                   "",
                   "---近期章节摘要---",
                   "第1章：章1: 摘要1",
                   "第2章：章2: 摘要2",
                   "第3章：章3: 摘要3",
                   "第4章：章4: 摘要4",
                   "第5章：章5: 摘要5",
                   "第6章：章6: 摘要6",
                   "第7章：章7: 摘要7",
                   "第8章：章8: 摘要8",
                   "第9章：章9: 摘要9",
                   "第10章：章10: 正文",
                   "",
                   "",
                   "---主要角色状态---",
                   "林风(主角)",
                   "",
                   "---输出格式---",
                   "[地点] 名称 | 描述 | 父级地点",
                   "[势力] 名称 | 描述 | 控制地点",
                   "[规则] 名称 | 描述 | 类型",
                   "[物品] 名称 | 描述 | 拥有者",
                   "[任务] 名称 | 描述 | 状态 | 关联角色",
                   "",
                   "如无更新，输出：无更新"}));

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations WHERE book_id = 5 AND user_id = 7 AND "
                   "data_source = 'inferred' AND first_chapter_index = 10"),
            1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM quest_nodes WHERE status = 'in_progress'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inference_logs WHERE status = 'success'"), 2);
}

TEST_F(StoryAnalysis, InferWorldviewReportsAStreamThatBreaks) {
  sql("INSERT INTO books (id, title, user_id) VALUES (5, '书', 0)");
  h.service.set([](FakeBehaviour& b) {
    b.chat = [](const auto&) {
      return chunks_of({{"[地点] 半", false, 1}},
                       grpc::Status(grpc::StatusCode::UNAVAILABLE, "断"));
    };
  });
  auto out = call("infer_worldview",
                  R"({"chapterId":1,"chapterSummary":"","chapterIndex":1,"userId":0,"bookId":5})");
  ASSERT_FALSE(out.result);
  const std::string text =
      R"(读取流数据失败: status: Unavailable, message: "断", details: [], metadata: {})";
  EXPECT_EQ(out.result.error(), text);
  EXPECT_FALSE(h.service.calls().at(0).authorization) << "no signed-in user: no token";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 0) << "the partial reply is dropped";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inference_logs WHERE status = 'failed' AND "
                   "response_tokens = 0"),
            1);
}

class ConflictDetection : public StoryAnalysis {
 protected:
  void SetUp() override {
    h.sign_in("tok-2");
    sql("INSERT INTO books (id, title, user_id) VALUES (5, '书', 7)");
    sql("INSERT INTO chapters (id, book_id, title, content, chapter_index) "
        "VALUES (3, 5, '章', ?1, 1)",
        {kContent});
    sql("INSERT INTO characters (id, user_id, book_id, name, role_type, importance, is_active, "
        "created_at) VALUES ('c1', 7, 5, '林风', '主角', 5, 1, 200), "
        "('c2', 7, 5, '老者', NULL, 5, 0, 100)");
    sql("INSERT INTO world_locations (id, user_id, book_id, name, description, "
        "first_chapter_index, volume_index, data_source, is_core, created_at) "
        "VALUES ('l1', 7, 5, '青云山', '门派驻地', 1, 0, 'user', 0, 1)");
    sql("INSERT INTO world_rules (id, user_id, book_id, name, description, rule_type, "
        "first_chapter_index, volume_index, data_source, is_core, created_at) "
        "VALUES ('r1', 7, 5, '灵气守恒', NULL, 'setting', 1, 0, 'user', 0, 1)");
    sql("INSERT INTO conflict_records (chapter_id, conflict_type, severity, description, "
        "detected_at, status, user_id) VALUES (3, 'world_rules', 'minor', '旧的', 1, 'pending', 0),"
        " (3, 'world_rules', 'minor', '已解决', 1, 'resolved', 0)");
  }
  static constexpr const char* kContent = "林风上山。\n老者开口。";
};

TEST_F(ConflictDetection, SendsTheThreeQuestionsAndReplacesThePendingRecords) {
  script_replies({
      "```json\n{\"conflicts\": [{\"description\": \"死者复生\", \"severity\": \"critical\", "
      "\"conflict_text\": \"老者开口\", \"related_character\": \"老者\", "
      "\"fix_suggestion\": \"改为回忆\"}]}\n```",
      "{\"conflicts\": [{\"description\": \"违反守恒\", \"severity\": \"Major\", "
      "\"related_rule\": \"灵气守恒\", \"conflict_text\": null}, {\"severity\": \"minor\"}]}",
      "  {\"conflicts\": []}\n",
  });
  auto out = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_TRUE(out.result) << out.result.error();
  auto records = json::parse(*out.result);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["conflict_type"], "character_consistency");
  EXPECT_EQ(records[0]["severity"], "critical");
  EXPECT_EQ(records[0]["related_entity_name"], "老者");
  EXPECT_EQ(records[0]["fix_suggestion"], "改为回忆");
  EXPECT_EQ(records[0]["status"], "pending");
  EXPECT_EQ(records[1]["conflict_type"], "world_rules");
  EXPECT_EQ(records[1]["severity"], "minor") << "\"Major\" is not \"major\"";
  EXPECT_TRUE(records[1]["conflict_text"].is_null());
  EXPECT_EQ(records[1]["related_entity_name"], "灵气守恒");

  auto calls = h.service.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.authorization, "Bearer tok-2");
    EXPECT_TRUE(sent(c).use_system());
    EXPECT_EQ(sent(c).system_prompt(),
              "你是一位专业的小说编辑助手，擅长检测小说内容中的逻辑冲突和一致性问题。"
              "请严格按照要求的JSON格式返回结果。");
    EXPECT_EQ(c.peer, calls[0].peer) << "one connection for the run";
  }
  EXPECT_EQ(sent(calls[0]).prompt(),
            lines({"你是一位专业的小说编辑，负责检测章节内容中的角色一致性问题。",
                   "",
                   "## 书籍角色列表：",
                   "- 林风: 主角类型, 重要程度5, 存活",
                   "- 老者: 未知类型, 重要程度5, 死亡",
                   "",
                   "## 章节内容：",
                   "林风上山。",
                   "老者开口。",
                   "",
                   "## 任务：",
                   "请仔细分析章节内容，检测以下类型的角色一致性冲突：",
                   "1. **角色性格矛盾**：角色的行为或对话与其既定性格不符",
                   "2. **角色能力不一致**：角色表现出与设定不符的能力或技能",
                   "3. **角色状态错误**：已死亡的角色重新出现，或存活状态的角色被描述为死亡",
                   "4. **角色称呼错误**：同一角色在不同段落被使用不同的名字称呼（非昵称）",
                   "5. **角色关系冲突**：角色之间的关系描述与之前章节建立的关系矛盾",
                   "",
                   "## 输出格式：",
                   "请以JSON格式返回检测结果，格式如下：",
                   "```json",
                   "{",
                   R"(  "conflicts": [)",
                   "    {",
                   R"(      "description": "冲突描述",)",
                   R"(      "severity": "critical|major|minor",)",
                   R"(      "conflict_text": "冲突相关的原文片段",)",
                   R"(      "related_character": "相关角色名称",)",
                   R"(      "fix_suggestion": "修复建议")",
                   "    }",
                   "  ]",
                   "}",
                   "```",
                   "",
                   "如果没有检测到冲突，返回：",
                   "```json",
                   R"({"conflicts": []})",
                   "```"},
                  false));
  EXPECT_EQ(sent(calls[1]).prompt(),
            lines({"你是一位专业的小说编辑，负责检测章节内容是否违反既定的世界观规则。",
                   "",
                   "## 世界观设定：",
                   "- [location] 青云山: 门派驻地",
                   "- [rule] 灵气守恒: ",
                   "",
                   "## 章节内容：",
                   "林风上山。",
                   "老者开口。",
                   "",
                   "## 任务：",
                   "请检测章节中是否存在违反世界规则的情况，例如：",
                   "1. **魔法体系违背**：使用不符合设定的能力或违反规则",
                   "2. **设定冲突**：地理、历史、文化等背景设定与世界观矛盾",
                   "3. **时代错乱**：出现不符合世界设定时代的技术、物品或概念",
                   "",
                   "## 输出格式：",
                   "请以JSON格式返回检测结果：",
                   "```json",
                   "{",
                   R"(  "conflicts": [)",
                   "    {",
                   R"(      "description": "冲突描述",)",
                   R"(      "severity": "critical|major|minor",)",
                   R"(      "conflict_text": "冲突相关的原文片段",)",
                   R"(      "related_rule": "相关的世界观规则",)",
                   R"(      "fix_suggestion": "修复建议")",
                   "    }",
                   "  ]",
                   "}",
                   "```",
                   "",
                   R"(如果没有冲突，返回：`{"conflicts": []}`)"},
                  false));
  EXPECT_EQ(sent(calls[2]).prompt(),
            lines({"你是一位专业的小说编辑，负责检测章节内容的时间线连贯性问题。",
                   "",
                   "## 章节内容：",
                   "林风上山。",
                   "老者开口。",
                   "",
                   "## 任务：",
                   "请检测章节中是否存在时间线连贯性问题，例如：",
                   "1. **时间顺序矛盾**：事件发生的前后顺序逻辑混乱",
                   "2. **时间跨度不合理**：同一场景内的时间描述不一致",
                   "3. **因果倒置**：结果出现在原因之前",
                   "4. **季节/时辰错误**：对时间、季节的描述前后不一致",
                   "",
                   "## 输出格式：",
                   "请以JSON格式返回检测结果：",
                   "```json",
                   "{",
                   R"(  "conflicts": [)",
                   "    {",
                   R"(      "description": "冲突描述",)",
                   R"(      "severity": "critical|major|minor",)",
                   R"(      "conflict_text": "冲突相关的原文片段",)",
                   R"(      "fix_suggestion": "修复建议")",
                   "    }",
                   "  ]",
                   "}",
                   "```",
                   "",
                   R"(如果没有冲突，返回：`{"conflicts": []}`)"},
                  false));

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE description = '旧的'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE status = 'resolved'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE status = 'pending'"), 2);

  // The next run connects afresh: a connection of its own, not the shared client's.
  script_replies({"{\"conflicts\": []}", "{\"conflicts\": []}", "其他文字 {\"conflicts\": []}"});
  auto again = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_TRUE(again.result) << again.result.error();
  EXPECT_EQ(*again.result, "[]");
  EXPECT_NE(h.service.calls().at(3).peer, calls[0].peer);
  EXPECT_FALSE(h.grpc->writing_tool_client->client) << "the shared manager is never touched";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 1) << "only the resolved one";
}

// Only a reply that is the JSON document (fenced or bare, white space around it) counts: words
// before or after it make that check find nothing, without failing the run. The timeline check
// names no entity even when its reply carries one.
TEST_F(ConflictDetection, ProseAroundTheJsonFindsNothingAndTheTimelineNamesNoEntity) {
  script_replies({
      "检测结果如下：\n{\"conflicts\": [{\"description\": \"前\", \"severity\": \"major\"}]}",
      "{\"conflicts\": [{\"description\": \"后\", \"severity\": \"major\"}]}\n以上。",
      "\n{\"conflicts\": [{\"description\": \"时序颠倒\", \"severity\": \"critical\", "
      "\"related_rule\": \"灵气守恒\", \"related_character\": \"林风\"}]}\n",
  });
  auto out = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_TRUE(out.result) << out.result.error();
  auto records = json::parse(*out.result);
  ASSERT_EQ(records.size(), 1u) << *out.result;
  EXPECT_EQ(records[0]["conflict_type"], "timeline_coherence");
  EXPECT_EQ(records[0]["description"], "时序颠倒");
  EXPECT_EQ(records[0]["severity"], "critical");
  EXPECT_TRUE(records[0]["related_entity_name"].is_null()) << records[0].dump();
  EXPECT_EQ(h.service.calls().size(), 3u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE related_entity_name IS NOT NULL"),
            0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE status = 'pending'"), 1);
}

TEST_F(ConflictDetection, AFailedCallKeepsTheOldFindings) {
  auto next = std::make_shared<std::atomic<int>>(0);
  h.service.set([next](FakeBehaviour& b) {
    b.chat = [next](const auto&) {
      if ((*next)++ < 2)
        return chunks_of({{R"({"conflicts":[{"description":"d","severity":"major"}]})", true, 1}});
      StreamScript refused;
      refused.end = grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no");
      return refused;
    };
  });
  auto out = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(
      out.result.error(),
      R"(DeepSeek API调用失败: status: PermissionDenied, message: "no", details: [], metadata: {})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE description = '旧的'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 2);

  auto missing = call("detect_conflicts", R"({"chapterId":404})");
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(), "章节不存在: 404");
}

TEST_F(ConflictDetection, AFailedInsertRollsBackTheWholeReplacement) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON conflict_records WHEN NEW.description = '坏' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  script_replies({R"({"conflicts":[{"description":"好","severity":"major"},)"
                  R"({"description":"坏","severity":"major"}]})",
                  R"({"conflicts":[]})", R"({"conflicts":[]})"});
  auto out = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error().rfind("保存冲突记录失败: ", 0), 0u) << out.result.error();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE description = '旧的'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE description = '好'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 2);
}

TEST_F(ConflictDetection, AnUnreachableServiceFailsWithoutTouchingTheStore) {
  h.service.shutdown();
  auto infer =
      call("infer_worldview",
           R"({"chapterId":3,"chapterSummary":"s","chapterIndex":500,"userId":7,"bookId":5})");
  ASSERT_FALSE(infer.result);
  EXPECT_EQ(infer.result.error(),
            "获取写作工具客户端失败: HTTP connection failed: transport error");
  auto detect = call("detect_conflicts", R"({"chapterId":3})");
  ASSERT_FALSE(detect.result);
  EXPECT_EQ(detect.result.error(), "HTTP connection failed: transport error");

  EXPECT_EQ(scalar("SELECT COUNT(*) FROM inference_logs"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_snapshots"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM world_locations"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records WHERE status = 'pending'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 2);
}

TEST_F(StoryAnalysis, StoreCommandsAnswerWhileStreamsAndInferenceWait) {
  sql("INSERT INTO books (id, title, user_id) VALUES (5, '书', 0)");
  // Every chat call waits until the test lets it go.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  h.service.set([open](FakeBehaviour& b) {
    b.chat = [open](const auto&) {
      open.wait();
      return chunks_of({{"无新增", true, 1}});
    };
  });
  // More waiting remote commands than the runtime has workers (two).
  int answered = 0;
  auto count = [&answered](dispatch::CommandResult) { ++answered; };
  for (int i = 0; i < 3; ++i)
    dispatcher->invoke("chat_with_deepseek_stream", R"({"prompt":"p","useSystem":false})", count);
  dispatcher->invoke(
      "infer_worldview",
      R"({"chapterId":1,"chapterSummary":"","chapterIndex":1,"userId":0,"bookId":5})", count);
  wait_until([&] { return h.service.calls().size() >= 4; }, std::chrono::seconds(30));
  ASSERT_EQ(h.service.calls().size(), 4u) << "all four calls are waiting at the service";

  auto books = dispatch::invoke_and_wait(*dispatcher, "get_books", "{}", std::chrono::seconds(20));
  ASSERT_TRUE(books.result) << books.result.error();
  EXPECT_EQ(json::parse(*books.result).size(), 1u);
  EXPECT_EQ(answered, 0) << "the remote calls were still waiting";

  gate->set_value();
  for (int i = 0; i < 200 && answered < 4; ++i)
    dispatcher->main_queue().wait_and_drain(std::chrono::milliseconds(100));
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace penlark::testing
