'use strict';
// What each agent method takes, checked before anything runs: an argument that the method does not
// have, one missing, of the wrong type or out of its bounds is refused with `bad_request` and a
// reason in the interface language. A call with wrong arguments never reaches the main window,
// which would otherwise refuse it late (or, while it is not there, never).
//
// A method's `params` names each argument with its kind:
//   {kind: 'text', max, required, allowEmpty}   a string of at most `max` characters
//   {kind: 'whole', min, max, required}         a whole number within [min, max]
//   {kind: 'choices', of: [...], required}      a list of one or more of `of`, each at most once
const { AgentError } = require('./errors');
const { agentText } = require('./texts');

const bad = (message) => new AgentError('bad_request', message);
const quoted = (name) => JSON.stringify(String(name).slice(0, 100));

function checkText(name, value, spec, locale) {
  if (typeof value !== 'string') throw bad(agentText('参数 {name} 应为文本。', locale, { name }));
  if (value.length > spec.max) throw bad(agentText('参数 {name} 不能超过 {max} 个字符。', locale, { name, max: spec.max }));
  if (spec.allowEmpty === false && !value.trim()) throw bad(agentText('参数 {name} 不能为空。', locale, { name }));
}

function checkWhole(name, value, spec, locale) {
  if (typeof value !== 'number' || !Number.isInteger(value)) throw bad(agentText('参数 {name} 应为整数。', locale, { name }));
  if (value < spec.min || value > spec.max) {
    throw bad(agentText('参数 {name} 应在 {min} 到 {max} 之间。', locale, { name, min: spec.min, max: spec.max }));
  }
}

function checkChoices(name, value, spec, locale) {
  const fits = Array.isArray(value) && value.length > 0 && value.length <= spec.of.length
    && value.every((item) => spec.of.includes(item)) && new Set(value).size === value.length;
  if (!fits) {
    const choices = spec.of.map((item) => JSON.stringify(item)).join(', ');
    throw bad(agentText('参数 {name} 应为列表，包含 {choices} 中的一项或多项，且不重复。', locale, { name, choices }));
  }
}

const CHECKS = { text: checkText, whole: checkWhole, choices: checkChoices };

// Throws `bad_request` for the first argument of `params` that `method` ({params: specs}) does not
// take or that does not fit; an argument given as null counts as not given.
function checkArguments(methodName, method, params, locale) {
  const specs = method.params || {};
  const takes = Object.keys(specs);
  const unknown = Object.keys(params).filter((name) => !Object.hasOwn(specs, name));
  // An argument the method does not have is refused, never dropped: an agent asking for
  // something that is not done must hear so.
  if (unknown.length) {
    const names = unknown.slice(0, 5).map(quoted).join(', ');
    throw bad(takes.length
      ? agentText('{method} 不接受参数 {names}；它接受的参数：{takes}。', locale, { method: methodName, names, takes: takes.join(', ') })
      : agentText('{method} 不接受参数 {names}；它不接受任何参数。', locale, { method: methodName, names }));
  }
  for (const [name, spec] of Object.entries(specs)) {
    const value = params[name];
    if (value === undefined || value === null) {
      if (spec.required) throw bad(agentText('缺少参数 {name}。', locale, { name }));
      continue;
    }
    CHECKS[spec.kind](name, value, spec, locale);
  }
}

module.exports = { checkArguments };
