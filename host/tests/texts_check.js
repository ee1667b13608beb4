#!/usr/bin/env node
// Every text the host itself shows comes from one table, host/core/texts.json, worded in every
// interface language of the pages (frontend/i18n-data.js). This check fails when:
//   - a row of the table lacks one of those languages (or has an empty or unknown one),
//   - host code asks ui_text() for a key the table does not have,
//   - host code hands a toolkit call that shows text (a title, a label, a button, a dialog's
//     message) a written-out text instead of one from the table, or lets the toolkit word a
//     button itself (GTK_BUTTONS_OK ...).
// The product name "Murlex" and the format "%s" are not words to translate.
// Usage: texts_check.js [--host DIR] [--catalogue FILE]   (defaults: this tree's host/ and catalogue)
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..', '..');

// Calls whose text arguments the user reads.
const SINKS = [
  'gtk_window_set_title', 'gtk_message_dialog_new', 'gtk_message_dialog_new_with_markup',
  'gtk_message_dialog_format_secondary_text', 'gtk_message_dialog_format_secondary_markup',
  'gtk_file_chooser_native_new', 'gtk_file_chooser_dialog_new', 'gtk_file_filter_set_name',
  'gtk_menu_item_new_with_label', 'gtk_menu_item_new_with_mnemonic', 'gtk_check_menu_item_new_with_label',
  'gtk_check_menu_item_new_with_mnemonic', 'gtk_menu_item_set_label', 'gtk_dialog_add_button',
  'gtk_dialog_new_with_buttons', 'gtk_button_new_with_label', 'gtk_button_new_with_mnemonic',
  'gtk_button_set_label', 'gtk_label_new', 'gtk_label_set_text', 'gtk_label_set_markup',
  'gtk_widget_set_tooltip_text', 'gtk_widget_set_tooltip_markup', 'app_indicator_set_title',
  'app_indicator_set_label', 'webkit_context_menu_item_new_from_stock_action_with_label',
  'webkit_context_menu_item_new_with_submenu', 'g_notification_new', 'g_notification_set_body',
  'g_notification_add_button', 'notify_notification_new', 'message_box',
];
// Members of a dialog's arguments that are shown as they are.
const SHOWN_MEMBERS = ['message', 'detail', 'title', 'buttonLabel', 'buttons'];
const NOT_WORDS = new Set(['', 'Murlex', '%s']);
const TOOLKIT_BUTTONS = /\bGTK_BUTTONS_(OK|CLOSE|CANCEL|YES_NO|OK_CANCEL)\b/;

function parseArgs(argv) {
  const options = { host: path.join(ROOT, 'host'), catalogue: path.join(ROOT, 'frontend', 'i18n-data.js') };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in options) || argv[i + 1] === undefined) throw new Error(`unknown argument ${argv[i]}`);
    options[name] = path.resolve(argv[i + 1]);
  }
  return options;
}

function interfaceLocales(catalogueFile) {
  const data = require(catalogueFile);
  const codes = data && data.localeHelpers && data.localeHelpers.languageCodes;
  if (!Array.isArray(codes) || !codes.length) throw new Error(`${catalogueFile} names no interface languages`);
  return codes;
}

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'tests') out.push(...sourceFiles(full)); // test fixtures speak test texts
    } else if (/\.(c|cc|cpp|h|hpp)$/.test(entry.name)) {
      out.push(full);
    }
  }
  return out;
}

// The C/C++ string literals of a piece of code, decoded enough to compare ("a" "b" joined).
function literals(code) {
  const found = [];
  const re = /(?:u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"/g;
  let m;
  while ((m = re.exec(code))) found.push(m[1]);
  return found;
}

// Code with the keys of table look-ups (ui_text("key")) taken out: those are no words.
function withoutTableLookups(code) {
  return code.replace(/\bui_text\(\s*"(?:[^"\\]|\\.)*"/g, 'ui_text(');
}

// The text of the call's argument list starting at `open` (the opening parenthesis).
function callArguments(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"' || c === "'") {
      for (i += 1; i < text.length && text[i] !== c; i += 1) if (text[i] === '\\') i += 1;
    } else if (c === '(') {
      depth += 1;
    } else if (c === ')') {
      depth -= 1;
      if (depth === 0) return text.slice(open + 1, i);
    }
  }
  return text.slice(open + 1);
}

// Comments hold words that nobody is shown: blank them out, keeping the line numbers.
function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*|("(?:[^"\\\n]|\\.)*")/g,
    (match, literal) => literal || match.replace(/[^\n]/g, ' '));
}

function check(options) {
  const problems = [];
  const locales = interfaceLocales(options.catalogue);
  const tableFile = path.join(options.host, 'core', 'texts.json');
  let table = {};
  try {
    table = JSON.parse(fs.readFileSync(tableFile, 'utf8'));
  } catch (error) {
    problems.push(`${tableFile}: ${error.message}`);
  }
  for (const [key, row] of Object.entries(table)) {
    if (!row || typeof row !== 'object') { problems.push(`${tableFile}: "${key}" is not a row of texts`); continue; }
    for (const code of locales) {
      if (typeof row[code] !== 'string' || !row[code].trim()) problems.push(`${tableFile}: "${key}" has no ${code} text`);
    }
    for (const code of Object.keys(row)) {
      if (!locales.includes(code)) problems.push(`${tableFile}: "${key}" has a text in ${code}, which the pages do not speak`);
    }
  }

  for (const file of sourceFiles(options.host)) {
    const text = withoutComments(fs.readFileSync(file, 'utf8'));
    const where = (index) => `${path.relative(options.host, file)}:${text.slice(0, index).split('\n').length}`;
    for (const m of text.matchAll(/\bui_text\(\s*"((?:[^"\\]|\\.)*)"/g)) {
      if (!Object.hasOwn(table, m[1])) problems.push(`${where(m.index)}: ui_text("${m[1]}") is not in texts.json`);
    }
    // Names given a written-out text in this file ("const char* title = save ? "Save" : "Open";").
    const named = new Map();
    for (const m of text.matchAll(/\b(?:char\s*\*|std::string|std::string_view|auto)\s+(?:const\s+)?(\w+)\s*=\s*([^;{]*);/g)) {
      const words = literals(withoutTableLookups(m[2])).filter((l) => !NOT_WORDS.has(l));
      if (words.length) named.set(m[1], words);
    }
    const shownWords = (code) => [
      ...literals(withoutTableLookups(code)),
      ...[...code.matchAll(/\b\w+\b/g)].flatMap((id) => named.get(id[0]) || []),
    ].filter((l) => !NOT_WORDS.has(l));
    for (const m of text.matchAll(new RegExp(`\\b(${SINKS.join('|')})\\s*\\(`, 'g'))) {
      for (const word of shownWords(callArguments(text, m.index + m[0].length - 1))) {
        problems.push(`${where(m.index)}: ${m[1]} shows "${word}", which is not from texts.json`);
      }
    }
    for (const m of text.matchAll(new RegExp(`\\{\\s*"(${SHOWN_MEMBERS.join('|')})"\\s*,([^}]*)\\}`, 'g'))) {
      for (const word of shownWords(m[2])) problems.push(`${where(m.index)}: a dialog's "${m[1]}" is "${word}", which is not from texts.json`);
    }
    for (const m of text.matchAll(new RegExp(TOOLKIT_BUTTONS.source, 'g'))) {
      problems.push(`${where(m.index)}: ${m[0]} lets the toolkit word the buttons in the system's language`);
    }
  }
  return problems;
}

module.exports = { check, SINKS };

if (require.main === module) {
  let problems;
  try {
    problems = check(parseArgs(process.argv.slice(2)));
  } catch (error) {
    process.stderr.write(`texts check: ${error.message}\n`);
    process.exit(2);
  }
  for (const p of problems) process.stderr.write(`${p}\n`);
  if (problems.length) {
    process.stderr.write(`texts check: ${problems.length} host text(s) not in host/core/texts.json in every interface language\n`);
    process.exit(1);
  }
  process.stdout.write('texts check: every host text is in host/core/texts.json in every interface language\n');
}
