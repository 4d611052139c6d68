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
// A failure no screen caught that keeps coming back shows its notice again only after this
// long without it.
export const FAULT_NOTICE_QUIET_MS = 60_000

// One day, for the age labels of books and chapters.
export const DAY_MS = 86_400_000
// A closed dialog empties its fields this long after it has faded out.
export const DIALOG_CLEAR_DELAY_MS = 200
// The chapter editor's save label: "刚刚保存" below the first, "N分钟前保存" below the second.
export const JUST_SAVED_MS = 60_000
export const MINUTES_SAVED_MS = 60 * 60_000
// The chapter editor takes the editor's text (and recounts its words) after this much quiet.
export const CHAPTER_TEXT_SETTLE_MS = 300
// The editor's toolbar shows the marks at the cursor this long after a change, past the
// change's own frame.
export const TOOLBAR_DELAY_MS = 50

// Trending-idea page: the text column and the create button appear this long after the load.
export const IDEA_REVEAL_DELAY_MS = 400
// Tool result screen: the pause between subscribing to the stream's events and starting it.
export const TOOL_STREAM_SETTLE_MS = 50

// Phone pairing and sign-in.
// The sign-in screen and the sync store ask for the phone's session this often.
export const PAIRING_POLL_MS = 2000
// A pairing code lives this long on the native side; the store gives up after it.
export const PAIRING_CODE_LIFE_MS = 300_000
// Countdowns shown under a code, in seconds, ticking once a second. The sign-in screen and
// the settings card show less than the native life; the pairing screen shows all of it.
export const COUNTDOWN_TICK_MS = 1000
export const SIGN_IN_COUNTDOWN_S = 240
export const SETTINGS_COUNTDOWN_S = 240
export const PAIRING_SCREEN_COUNTDOWN_S = 300
// After a sign-in is seen, the sign-in screen leaves this much later.
export const SIGN_IN_LEAVE_DELAY_MS = 100
// The sign-in WebSocket: wait between a close and a reconnect, and reconnects in a row.
export const WS_RECONNECT_DELAY_MS = 5000
export const WS_MAX_RECONNECTS = 3

// Transfers with the phone: one check a second, at most this many while the phone has not
// started pushing, then at most this many while its database arrives.
export const SYNC_CHECK_MS = 1000
export const PULL_WAIT_CHECKS = 180
export const PULL_PROGRESS_CHECKS = 300
// The sidebar's tooltips appear after the pointer has rested this long on an entry.
export const SIDEBAR_TIP_DELAY_MS = 500
