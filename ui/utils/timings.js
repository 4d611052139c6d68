// Every timing of the interface, in one place so that tests can drive them with a virtual
// clock and nobody hunts for a magic number.
export const DAY_MS = 86_400_000
// A closed dialog empties its fields this long after it has faded out.
export const DIALOG_CLEAR_DELAY_MS = 200
// The save-status label of the chapter editor ("刚刚保存", "N分钟前保存").
export const JUST_SAVED_MS = 60_000
export const MINUTES_SAVED_MS = 60 * 60_000
