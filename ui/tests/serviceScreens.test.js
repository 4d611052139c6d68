// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { firstMissingLabel, initialValues, sortedNodes, toggleChoice } from '../components/tools/formValues'
import { toolIcon } from '../components/home/toolIcon'
import { genreInitial } from '../components/ideas/ideaLook'
import { feedbackFailureText, feedbackLengthValid } from '../utils/feedbackText'

describe('tool form values', () => {
  const nodes = [
    { node_id: 'b', label: '乙', is_required: true, sort: 2 },
    { node_id: 'a', label: '甲', is_required: true, sort: 1, default_value: '' },
    { node_id: 'n', label: '', sort: 1, default_value: '说明', type: 'display' },
    { node_id: 'c', label: '丙', is_required: false, sort: 0 },
  ]

  it('orders by sort and keeps the received order among equals', () => {
    expect(sortedNodes(nodes).map((n) => n.node_id)).toEqual(['c', 'a', 'n', 'b'])
    expect(nodes.map((n) => n.node_id)).toEqual(['b', 'a', 'n', 'c'])
  })

  it('starts from the non-empty defaults', () => {
    expect(initialValues(nodes)).toEqual({ n: '说明' })
  })

  it('names the first required field received that is missing or blank', () => {
    expect(firstMissingLabel(nodes, {})).toBe('乙')
    expect(firstMissingLabel(nodes, { b: '  \n' })).toBe('乙')
    expect(firstMissingLabel(nodes, { b: 'x' })).toBe('甲')
    expect(firstMissingLabel(nodes, { b: 'x', a: 'y' })).toBe(null)
  })

  it('toggles one choice of a joined value', () => {
    expect(toggleChoice('', '甲')).toBe('甲')
    expect(toggleChoice('甲,乙', '甲')).toBe('乙')
    expect(toggleChoice(',甲,,', '乙')).toBe('甲,乙')
    expect(toggleChoice(undefined, '甲')).toBe('甲')
  })
})

describe('what the service screens show', () => {
  it('gives unknown or missing tool types the default icon', () => {
    expect(toolIcon('大纲生成')).toBe('📋')
    for (const type of ['未知', '', null, undefined, 'toString', '__proto__']) expect(toolIcon(type)).toBe('🤖')
  })

  it('shows the genre\'s first character in place of a missing picture', () => {
    expect(genreInitial('玄幻')).toBe('玄')
    expect(genreInitial('𠀋字')).toBe('𠀋')
    expect(genreInitial('')).toBe('?')
    expect(genreInitial(null)).toBe('?')
  })

  it('bounds feedback by characters as typed', () => {
    expect(feedbackLengthValid('一二三四五六七八九')).toBe(false)
    expect(feedbackLengthValid('一二三四五六七八九十')).toBe(true)
    expect(feedbackLengthValid('        ab')).toBe(true)
    expect(feedbackLengthValid('字'.repeat(501))).toBe(false)
  })

  it('shows the quoted message of a failure, else the whole text', () => {
    expect(feedbackFailureText('gRPC 请求失败: status: InvalidArgument, message: "内容太短", details: []')).toBe('内容太短')
    expect(feedbackFailureText('message:   "有空格"')).toBe('有空格')
    expect(feedbackFailureText('反馈内容至少需要10个字符')).toBe('反馈内容至少需要10个字符')
    expect(feedbackFailureText('message: 未加引号')).toBe('message: 未加引号')
    expect(feedbackFailureText('')).toBe('提交失败，请重试')
    expect(feedbackFailureText(new Error('坏了'))).toBe('坏了')
  })
})
