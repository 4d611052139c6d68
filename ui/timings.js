// Every timing the interface waits on, in one place so tests can drive them with a virtual clock.

// How long a two-step delete waits for its second press before it reverts.
export const DELETE_CONFIRM_WINDOW_MS = 3000
// The relationship graph's fit-to-view animation.
export const GRAPH_FIT_DURATION_MS = 300
