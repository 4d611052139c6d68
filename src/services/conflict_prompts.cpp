#include "services/conflict_prompts.h"

#include <fmt/format.h>

#include <initializer_list>

namespace penlark::services::conflict_detection {

const char CONFLICT_SYSTEM_PROMPT[] =
    "你是一位专业的小说编辑助手，擅长检测小说内容中的逻辑冲突和一致性问题。请严格按照要求的JSON"
    "格式返回结果。";

namespace {

std::string joined(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (auto l : lines) {
    if (!first) out += '\n';
    out += l;
    first = false;
  }
  return out;
}

}  // namespace

std::string format_character_line(const Character& c) {
  return fmt::format("- {}: {}类型, 重要程度{}, {}", c.name, c.role_type.value_or("未知"),
                     c.importance, c.is_active ? "存活" : "死亡");
}

std::string format_world_rule_line(const WorldviewEntry& e) {
  return fmt::format("- [{}] {}: {}", e.type, e.title, e.content.value_or(""));
}

std::string build_character_prompt(std::string_view character_lines,
                                   std::string_view chapter_content) {
  return joined({
      "你是一位专业的小说编辑，负责检测章节内容中的角色一致性问题。",
      "",
      "## 书籍角色列表：",
      character_lines,
      "",
      "## 章节内容：",
      chapter_content,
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
      "```",
  });
}

std::string build_world_prompt(std::string_view world_lines, std::string_view chapter_content) {
  return joined({
      "你是一位专业的小说编辑，负责检测章节内容是否违反既定的世界观规则。",
      "",
      "## 世界观设定：",
      world_lines,
      "",
      "## 章节内容：",
      chapter_content,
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
      R"(如果没有冲突，返回：`{"conflicts": []}`)",
  });
}

std::string build_timeline_prompt(std::string_view chapter_content) {
  return joined({
      "你是一位专业的小说编辑，负责检测章节内容的时间线连贯性问题。",
      "",
      "## 章节内容：",
      chapter_content,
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
      R"(如果没有冲突，返回：`{"conflicts": []}`)",
  });
}

}  // namespace penlark::services::conflict_detection
