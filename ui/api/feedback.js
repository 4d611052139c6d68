// Feedback to the writing service's maker.
import { invoke } from './bridge'

export const feedbackApi = {
  submitFeedback(userId, content, feedbackType) {
    return invoke('submit_feedback', { userId, content, feedbackType })
  },
}

export default feedbackApi
