import { watch } from 'vue'

// The layout's status bar, fed by the routed screen through "update-status-bar": each change of
// the screen's word count, save state or place in the book is sent at once, and the first on
// the screen's start, so the bar never shows another screen's figures.
export function useStatusBar(emit, { wordCount, saveStatus, chapterInfo }) {
  watch(
    [wordCount, saveStatus, chapterInfo],
    () =>
      emit('update-status-bar', {
        wordCount: wordCount.value,
        saveStatus: saveStatus.value,
        chapterInfo: chapterInfo.value,
      }),
    { immediate: true },
  )
}
