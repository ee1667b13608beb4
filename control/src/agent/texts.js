'use strict';
// What an agent reads when a request fails: the worded text in the interface language. The
// services below the agent socket fail with the pages' catalogue keys (a structured code such as
// "error.timeout", or the Chinese source text of a message), which mean nothing to an agent; they
// are looked up in the pages' own catalogue here. The failure's own reason, when it has one,
// follows in brackets.
// The catalogue is loaded on the first failure worded, not by the command-line program's start.
const catalogue = () => require('../util/speaker-names');
const { keptInterfaceLocale } = require('../util/interface-locale');

const CODE = /^error(\.[a-z_]+)+$/;
const SOURCE_LETTERS = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;
const MAX = 2000;

// What an agent reads when local access is off, when its token went with an earlier session, and
// when a permission is not given, in `locale`.
const accessOff = (locale) => agentText('Murlex 中的本地访问已关闭，智能体无法使用它。要开启它，请打开 Murlex，进入 设置 › Agent 与 MCP，按下“开启本地访问”。', locale);
const staleToken = (locale) => agentText('Murlex 拒绝了访问令牌：读取它之后，本地访问被关闭过（或关闭后又重新开启）。请重新运行该命令。', locale);
const notAllowed = (permission, locale) => agentText(permission === 'read' ? 'Murlex 不允许智能体读取会议（设置 › Agent 与 MCP）。'
  : permission === 'infer' ? 'Murlex 不允许智能体运行推理（设置 › Agent 与 MCP）。' : 'Murlex 不允许智能体控制录音（设置 › Agent 与 MCP）。', locale);

function worded(key, locale) {
  const text = catalogue().translate(key, locale);
  return text && text !== key ? text : null;
}

// A text read as a catalogue key: its text in the locale, else null when it is no key.
function lookUp(text, locale) {
  if (!text) return null;
  if (CODE.test(text)) return worded(text, locale) || worded(text, 'en');
  if (!SOURCE_LETTERS.test(text)) return null;
  // The Chinese source text is itself the zh text; elsewhere a missing text falls back to English.
  const found = catalogue().translate(text, locale);
  if (locale === 'zh' && found) return found;
  return found && found !== text ? found : null;
}

// The message of a failure for an agent, in `locale` (an interface locale code; else English).
function agentMessage(error, locale) {
  const code = catalogue().LOCALES.includes(locale) ? locale : 'en';
  const detail = error && typeof error.detail === 'string' ? error.detail.trim() : '';
  const message = error && typeof error.message === 'string' ? error.message.trim() : String(error || '').trim();
  const given = detail || message;
  let text;
  if (!SOURCE_LETTERS.test(given) && !CODE.test(given)) text = given;
  else {
    text = lookUp(given, code)
      || lookUp(error && error.code, code)
      || lookUp('error.operation_failed', code);
  }
  const reason = error && error.extra && typeof error.extra.reason === 'string' ? error.extra.reason.trim() : '';
  if (reason && !text.includes(reason) && !SOURCE_LETTERS.test(reason)) text = `${text} (${reason})`;
  return text.slice(0, MAX);
}

// A text the service keeps as a catalogue key (a structured code, or a Chinese source text) with
// its {placeholders}, worded in `locale` for an agent. A text that is no key (a reason stored in
// words by an older version) is given as it is.
function agentText(key, locale, args = {}) {
  const code = catalogue().LOCALES.includes(locale) ? locale : 'en';
  const text = typeof key === 'string' ? key.trim() : '';
  const found = lookUp(text, code) || (CODE.test(text) ? null : text);
  if (!found) return text;
  return found.replace(/\{([a-z_]+)\}/g, (whole, name) => (Object.hasOwn(args, name) ? String(args[name]) : whole));
}

// The interface language kept in the data folder, for the command-line program, which words its
// own answers when no Murlex is there to ask; English when none is kept.
const storedLocale = (dataDir) => keptInterfaceLocale(dataDir, 'en');

module.exports = { agentMessage, agentText, storedLocale, accessOff, staleToken, notAllowed };
