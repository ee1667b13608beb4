// The new-meeting and import form's own select lists, pressed as a user picks from them.

// Opens the list named `name` and presses the choice `value`.
async function choose(page, name, value) {
  await page.click(`#meeting-form [data-flow-select-toggle="${name}"]`);
  await page.click(`#meeting-form [data-flow-select-choice="${name}"][data-value="${value}"]`);
}

// The value the form holds for `name`.
const fieldValue = (page, name) => page.inputValue(`#meeting-form input[name="${name}"]`);

module.exports = { choose, fieldValue };
