// Keyboard rules of the custom select: arrows, Home and End move focus between options; only a
// click (or Enter/Space on the focused option) chooses a value.
document.addEventListener("keydown", (event) => {
  if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
  const select = event.target && event.target.closest ? event.target.closest(".ui-select") : null;
  if (!select) return;
  const trigger = select.querySelector(".ui-select-trigger");
  if (!trigger || trigger.disabled) return;
  event.preventDefault();
  event.stopPropagation();
  const list = select.querySelector(".ui-select-list");
  if (!list) return;
  if (list.hidden) trigger.click();
  const options = Array.from(list.querySelectorAll(".ui-select-option")).filter((option) => !option.disabled);
  if (!options.length) return;
  const focusedIndex = options.indexOf(document.activeElement);
  let next;
  if (event.key === "Home") next = options[0];
  else if (event.key === "End") next = options[options.length - 1];
  else if (focusedIndex < 0) next = options.find((option) => option.getAttribute("aria-current") === "true") || options[0];
  else if (event.key === "ArrowDown") next = options[(focusedIndex + 1) % options.length];
  else next = options[(focusedIndex - 1 + options.length) % options.length];
  next.focus({ preventScroll: true });
  next.scrollIntoView({ block: "nearest" });
}, true);
