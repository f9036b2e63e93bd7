// How much room each option of a <select> would need in its closed box,
// measured in the page with the select's own font: the text is drawn from
// the left padding to the right padding (where the chevron sits). Runs in
// the page (Playwright's evaluate or a WebDriver script); keep it
// self-contained.
export function measureOptions(selector) {
  const select = document.querySelector(selector);
  if (!select) return null;
  const style = getComputedStyle(select);
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return [...select.options].map((option) => ({
    text: option.text,
    width: Math.ceil(context.measureText(option.text).width),
    room: Math.floor(room),
  }));
}
