// Every timing the interface waits on, in one place so tests can drive them with a virtual clock.

// How long a two-step delete waits for its second press before it reverts.
export const DELETE_CONFIRM_WINDOW_MS = 3000
// The relationship graph's fit-to-view animation.
export const GRAPH_FIT_DURATION_MS = 300

// AI analysis requests of a chapter save: how long each may take to deliver its final chunk.
export const LAYER_ANALYSIS_TIMEOUT_MS = 60_000
export const CHAPTER_SUMMARY_TIMEOUT_MS = 30_000
export const EXTRACTION_TIMEOUT_MS = 120_000

// After the last save step: the progress dialog stays this long before the success message.
export const SAVE_FINISH_DELAY_MS = 500
// After the success message: the foreshadowing resolution dialog opens this much later.
export const RESOLUTION_DIALOG_DELAY_MS = 100

// AI edit screen: the hand-back navigates this long after its success message.
export const EDIT_RETURN_DELAY_MS = 300
// Default life of a snackbar message.
export const SNACKBAR_DURATION_MS = 3000

// One day, for the age labels of books and chapters.
export const DAY_MS = 86_400_000
// A closed dialog empties its fields this long after it has faded out.
export const DIALOG_CLEAR_DELAY_MS = 200
// The chapter editor's save label: "刚刚保存" below the first, "N分钟前保存" below the second.
export const JUST_SAVED_MS = 60_000
export const MINUTES_SAVED_MS = 60 * 60_000

// Trending-idea page: the text column and the create button appear this long after the load.
export const IDEA_REVEAL_DELAY_MS = 400
// Tool result screen: the pause between subscribing to the stream's events and starting it.
export const TOOL_STREAM_SETTLE_MS = 50
