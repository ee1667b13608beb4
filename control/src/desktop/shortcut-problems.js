'use strict';
// Why the host does not hold a shortcut, from its error text: a code the settings word in the
// interface language. "missing_key": the keyboard layouts in use have no such key; "reserved": the
// keyboard map gives the combination to the system; "taken": another program holds it.
const CODES = [
  ['Shortcut key is not on this keyboard', 'missing_key'],
  ['Shortcut key is reserved by the system', 'reserved'],
  ['Shortcut is taken by another program', 'taken'],
];

function shortcutProblemCode(text) {
  const found = CODES.find(([start]) => typeof text === 'string' && text.startsWith(start));
  return found ? found[1] : 'failed';
}

module.exports = { shortcutProblemCode };
