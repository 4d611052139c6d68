import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ForeshadowingResolutionDialog from '../components/writing/ForeshadowingResolutionDialog.vue'

describe('the resolution dialog without a detection in any band', () => {
  it('says that the chapter pays off nothing and offers to skip', async () => {
    const wrapper = mount(ForeshadowingResolutionDialog, { props: { show: true, detections: [] } })
    expect(wrapper.text()).toContain('本章无明确伏笔回收')
    expect(wrapper.text()).toContain('AI 未检测到明确的伏笔回收内容')
    const skip = wrapper.findAll('button').find((b) => b.text() === '跳过')
    await skip.trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(1)
    expect(wrapper.emitted('resolve')).toBeUndefined()
  })
})
