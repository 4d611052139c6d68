// The trending ideas of the writing service.
import { invoke } from './bridge'

export const hotIdeaApi = {
  getHotIdeas(page, pageSize) {
    return invoke('get_hot_ideas', { page, pageSize })
  },

  getHotIdeaDetail(id) {
    return invoke('get_hot_idea_detail', { id })
  },
}

export default hotIdeaApi
