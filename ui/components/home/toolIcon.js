// The icon of a writing tool by its type; any other type, or none, gets the robot.
const ICONS = {
  开头生成: '✍️',
  情节生成: '📖',
  角色生成: '👤',
  对话生成: '💬',
  场景生成: '🏞️',
  描写生成: '🎨',
  续写生成: '➡️',
  大纲生成: '📋',
}
const DEFAULT_TOOL_ICON = '🤖'

export function toolIcon(type) {
  return Object.hasOwn(ICONS, type ?? '') ? ICONS[type] : DEFAULT_TOOL_ICON
}
