// The plot guides that shape the next chapter.
import { invoke } from './bridge'

export const plotGuideApi = {
  // The book's newest guide not yet marked applied, or null.
  getUnappliedPlotGuide(bookId) {
    return invoke('get_unapplied_plot_guide', { bookId })
  },
}

export default plotGuideApi
