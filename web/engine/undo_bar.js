// A short-lived line with a 撤销 button: shown after a change that can be taken back, gone after a
// few seconds or once used. One change at a time: a newer one replaces the offer.

import { element } from "./dom.js";

export const undoMs = 6000;

export function createUndoBar(node) {
  let timer = 0;

  function hide() {
    clearTimeout(timer);
    timer = 0;
    node.hidden = true;
    node.replaceChildren();
  }

  return {
    offer(words, undo) {
      hide();
      const button = element("button", { type: "button", className: "quiet", textContent: "撤销" });
      button.addEventListener("click", () => {
        hide();
        undo();
      });
      node.replaceChildren(element("span", { textContent: words }), button);
      node.hidden = false;
      timer = setTimeout(hide, undoMs);
    },
    hide,
  };
}
