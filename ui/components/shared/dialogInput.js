// What the dialogs need to know about the writer's typing.

// Asked before a backdrop click or Esc drops what the writer typed into a form dialog.
export const DISCARD_QUESTION = '输入的内容尚未保存，确定要关闭吗？'

// A key that belongs to an input method's composition: Esc there cancels the composition and
// Enter commits it, neither is meant for the dialog. Engines report such a key as composing,
// or (WebKit, around the composition's end) with the key code 229.
export function isComposing(event) {
  return event.isComposing === true || event.keyCode === 229
}

// The fields a dialog puts the cursor in when it opens, in the order of the page.
const FIELDS = [
  'input:not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([disabled])',
  'textarea:not([disabled])',
  'select:not([disabled])',
].join(', ')

export function firstField(root) {
  return root?.querySelector(FIELDS) ?? null
}
