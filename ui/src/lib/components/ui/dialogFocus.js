// A Svelte action for a modal dialog's layer: when the dialog opens, the
// keyboard focus moves into it (onto the element `selector` names, else its
// first field or button), so that its keys (Escape) work at once and not
// only after a click into it; when it closes, the focus goes back to where
// it was before, if that element is still there.
const FOCUSABLE = 'input:not([disabled]), select:not([disabled]), textarea:not([disabled]), button:not([disabled])';

export function dialogFocus(node, selector = '') {
  const before = document.activeElement;
  const target = (selector && node.querySelector(selector)) || node.querySelector(FOCUSABLE);
  target?.focus({ preventScroll: true });
  return {
    destroy() {
      if (before instanceof HTMLElement && before.isConnected && before !== document.body) {
        before.focus({ preventScroll: true });
      }
    },
  };
}
