// Page texts come from the catalogue (frontend/i18n-data.js). This lint fails on a text that
// cannot follow the interface language:
//
// - a string or template text in a page script holding Chinese, Japanese or Korean letters that is
//   no catalogue key (and so can never be translated), unless it sits in a locale table (under a
//   "zh", "ja" or "ko" member) or a comment `i18n-exempt: <why>` stands on its line or just before
//   the statement or member holding it (sample meeting content, text matching);
// - such a text, or a constant holding one, put on the page without the catalogue: escaped into
//   markup, placed in a template or a concatenation, or set as text, markup, title, placeholder or
//   accessible label;
// - an aria-label, title or placeholder written as a literal, in a page's HTML (where it must be a
//   catalogue key so that the language switch re-translates it) or in a script (markup attributes,
//   setAttribute and property assignments), instead of a catalogue lookup.
//
// lintAgentTexts checks the agent server (control/src/agent): what an agent reads is English, so
// its sources hold no such letters and no raw "error.*" catalogue code as a message.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Linter } = require("eslint");

const CJK_LETTER = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;
const LETTER = /\p{L}/u;
const LOCALE_MEMBERS = new Set(["zh", "ja", "ko"]);
// Catalogue lookups: their arguments are keys, whatever else they are.
const CATALOGUE_CALLS = new Set(["t", "tn", "translate", "translateCount", "translateKey"]);
// Calls that put their argument on the page as it is.
const SINK_CALLS = new Set(["escapeHtml", "escapeAttr", "showToast", "safeHtmlValue"]);
const SINK_PROPERTIES = new Set(["textContent", "innerText", "innerHTML", "outerHTML", "title", "placeholder", "ariaLabel", "ariaDescription"]);
const LABEL_PROPERTIES = new Set(["title", "placeholder", "ariaLabel"]);
const LABEL_ATTRIBUTES = new Set(["aria-label", "title", "placeholder", "aria-description"]);
const EXEMPT = /i18n-exempt:\s*\S/;

function catalogueKeys(frontendDir) {
  const file = path.join(frontendDir, "i18n-data.js");
  delete require.cache[require.resolve(file)];
  const data = require(file);
  const keys = new Set();
  for (const code of Object.keys(data.catalog)) for (const key of Object.keys(data.catalog[code].labels)) keys.add(key);
  for (const key of Object.keys(data.appCopy.stageLabels)) keys.add(key);
  return keys;
}

function calleeName(callee) {
  if (callee.type === "Identifier") return callee.name;
  if (callee.type === "MemberExpression" && !callee.computed && callee.property.type === "Identifier") return callee.property.name;
  return "";
}

// The text of a node that a rule looks at, or null.
function literalText(node) {
  if (node.type === "Literal" && typeof node.value === "string") return node.value;
  if (node.type === "TemplateElement") return node.value.cooked || "";
  return null;
}

function underLocaleMember(node) {
  for (let at = node.parent; at; at = at.parent) {
    if (at.type === "Property" && !at.computed) {
      const name = at.key.type === "Identifier" ? at.key.name : at.key.value;
      if (LOCALE_MEMBERS.has(name)) return true;
    }
  }
  return false;
}

// Walks up through the expressions that pass a value on unchanged (a ternary's branches, || and ??,
// parentheses): the node whose parent uses the value.
function valueUse(node) {
  let child = node;
  let parent = node.parent;
  while (parent && ((parent.type === "ConditionalExpression" && parent.test !== child)
    || (parent.type === "LogicalExpression" && parent.operator !== "&&") || parent.type === "ChainExpression")) {
    child = parent;
    parent = parent.parent;
  }
  return { child, parent };
}

// Whether the value at `node` goes to the page untranslated; a reason, or null.
function pageSink(node) {
  const { child, parent } = valueUse(node);
  if (!parent) return null;
  if (parent.type === "CallExpression" && parent.arguments.includes(child)) {
    const name = calleeName(parent.callee);
    if (CATALOGUE_CALLS.has(name)) return null;
    if (SINK_CALLS.has(name)) return `passed to ${name}()`;
    if (name === "setAttribute" && parent.arguments[1] === child) return "set as an attribute";
    if (["append", "prepend", "replaceChildren", "createTextNode", "insertAdjacentText", "insertAdjacentHTML"].includes(name)) return `passed to ${name}()`;
    return null;
  }
  if (parent.type === "TemplateLiteral" && parent.expressions.includes(child)) return "placed in a template";
  if (parent.type === "BinaryExpression" && parent.operator === "+") return "concatenated into a text";
  if (parent.type === "AssignmentExpression" && parent.right === child && parent.left.type === "MemberExpression"
      && !parent.left.computed && SINK_PROPERTIES.has(parent.left.property.name)) return `set as ${parent.left.property.name}`;
  return null;
}

function makeRules(keys) {
  // A marked comment exempts its own line and the whole of what follows it: the statement,
  // declaration or member that starts with the next token (a sample transcript, a prompt).
  const exemptLines = (context) => {
    const source = context.sourceCode;
    const lines = new Set();
    for (const comment of source.getAllComments()) {
      if (!EXEMPT.test(comment.value)) continue;
      let last = comment.loc.end.line + 1;
      const token = source.getTokenAfter(comment);
      if (token) {
        let node = source.getNodeByRangeIndex(token.range[0]);
        while (node && node.parent && node.parent.range[0] === token.range[0]) node = node.parent;
        if (node && node.range[0] === token.range[0]) last = Math.max(last, node.loc.end.line);
      }
      for (let line = comment.loc.start.line; line <= last; line += 1) lines.add(line);
    }
    return lines;
  };

  const textsRule = {
    meta: { type: "problem", schema: [], messages: {
      notKey: "'{{text}}' is no catalogue key: a page text must come from frontend/i18n-data.js",
      bypass: "'{{text}}' is {{how}} without t(): it shows in Chinese in every language",
      constant: "'{{name}}' holds the page text '{{text}}' and is {{how}} without t()",
      attribute: "{{attribute}}=\"{{text}}\" is written as a literal: pass it through t()",
    } },
    create(context) {
      let exempt = null;
      const isExempt = (node) => {
        exempt ??= exemptLines(context);
        return exempt.has(node.loc.start.line);
      };
      const short = (text) => text.replace(/\s+/g, " ").trim().slice(0, 60);
      const checkText = (node, text) => {
        // Markup attributes written as literals inside a script's markup.
        for (const match of text.matchAll(/(?:^|[\s<])(aria-label|aria-description|title|placeholder)="([^"]*)"/g)) {
          const value = match[2];
          if (LETTER.test(value) && !/^[a-z]+:\/\/$/.test(value) && !isExempt(node)) context.report({ node, messageId: "attribute", data: { attribute: match[1], text: short(value) } });
        }
        if (!CJK_LETTER.test(text) || underLocaleMember(node) || isExempt(node)) return;
        // A template's text pieces are the template's: where it goes is where the template goes.
        const holder = node.type === "TemplateElement" ? node.parent : node;
        if (node.type !== "TemplateElement" && !keys.has(text)) {
          context.report({ node, messageId: "notKey", data: { text: short(text) } });
          return;
        }
        if (node.type === "TemplateElement") {
          context.report({ node, messageId: "notKey", data: { text: short(text) } });
          return;
        }
        const how = pageSink(holder);
        if (how) context.report({ node, messageId: "bypass", data: { text: short(text), how } });
      };
      // Constants that hold a page text: their uses are checked as the literal would be.
      const checkConstant = (declarator) => {
        if (declarator.id.type !== "Identifier" || !declarator.init) return;
        const text = literalText(declarator.init);
        if (text === null || !CJK_LETTER.test(text) || isExempt(declarator)) return;
        const variable = context.sourceCode.getDeclaredVariables(declarator)[0];
        if (!variable) return;
        for (const reference of variable.references) {
          if (reference.init || !reference.isRead()) continue;
          const how = pageSink(reference.identifier);
          if (how) context.report({ node: reference.identifier, messageId: "constant", data: { name: declarator.id.name, text: short(text), how } });
        }
      };
      return {
        Literal(node) { const text = literalText(node); if (text !== null) checkText(node, text); },
        TemplateElement(node) { checkText(node, literalText(node)); },
        VariableDeclarator(node) { if (node.parent.kind === "const") checkConstant(node); },
        CallExpression(node) {
          if (calleeName(node.callee) !== "setAttribute") return;
          const [name, value] = node.arguments;
          if (!name || !value || literalText(name) === null || !LABEL_ATTRIBUTES.has(literalText(name))) return;
          const text = literalText(value);
          if (text !== null && LETTER.test(text) && !/^[a-z]+:\/\//.test(text) && !isExempt(node)) {
            context.report({ node: value, messageId: "attribute", data: { attribute: literalText(name), text: short(text) } });
          }
        },
        AssignmentExpression(node) {
          const left = node.left;
          if (left.type !== "MemberExpression" || left.computed || !LABEL_PROPERTIES.has(left.property.name)) return;
          const text = literalText(node.right);
          if (text !== null && LETTER.test(text) && !/^[a-z]+:\/\//.test(text) && !isExempt(node)) {
            context.report({ node: node.right, messageId: "attribute", data: { attribute: left.property.name, text: short(text) } });
          }
        },
      };
    },
  };
  return { textsRule };
}

function verify(linter, rule, source, filename) {
  return linter.verify(source, [{
    files: ["**/*.js"],
    languageOptions: { ecmaVersion: 2024, sourceType: "script" },
    plugins: { murlex: { rules: { texts: rule } } },
    linterOptions: { reportUnusedDisableDirectives: "off", noInlineConfig: true },
    rules: { "murlex/texts": "error" },
  }], { filename });
}

// The pages' scripts (all but the catalogue itself) and their HTML.
function lintCatalogueTexts(frontendDir, scripts) {
  const keys = catalogueKeys(frontendDir);
  const { textsRule } = makeRules(keys);
  const linter = new Linter({ configType: "flat" });
  const problems = [];
  for (const script of scripts) {
    if (script === "i18n-data.js" || script.startsWith("assets/vendor/")) continue;
    const source = fs.readFileSync(path.join(frontendDir, script), "utf8");
    for (const m of verify(linter, textsRule, source, script)) problems.push(`frontend/${script}:${m.line}:${m.column}: ${m.message}`);
  }
  for (const page of fs.readdirSync(frontendDir).filter((name) => name.endsWith(".html")).sort()) {
    const lines = fs.readFileSync(path.join(frontendDir, page), "utf8").split("\n");
    lines.forEach((line, index) => {
      for (const match of line.matchAll(/\s(aria-label|aria-description|title|placeholder)="([^"]*)"/g)) {
        const value = match[2].trim();
        if (value && LETTER.test(value) && !keys.has(value)) {
          problems.push(`frontend/${page}:${index + 1}: ${match[1]}="${value}" is no catalogue key: the language switch cannot translate it`);
        }
      }
      for (const match of line.matchAll(/>([^<>]*[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}][^<>]*)</gu)) {
        const value = match[1].replace(/\s+/g, " ").trim();
        if (!keys.has(value)) problems.push(`frontend/${page}:${index + 1}: '${value}' is no catalogue key: the language switch cannot translate it`);
      }
    });
  }
  return problems;
}

const CODE = /^error(\.[a-z_]+)+$/;
const agentRule = {
  meta: { type: "problem", schema: [], messages: {
    cjk: "'{{text}}' is not English: an agent reads worded texts, never a catalogue key (word it with agentText)",
    code: "'{{text}}' is a raw catalogue code: an agent reads its text (word it with agentText)",
  } },
  create(context) {
    // A key handed to agentText (directly, or as one branch of a choice) is worded in the interface
    // language before an agent reads it.
    const worded = (node) => {
      let child = node;
      let parent = node.parent;
      while (parent && parent.type === "ConditionalExpression" && parent.test !== child) { child = parent; parent = parent.parent; }
      return Boolean(parent && parent.type === "CallExpression" && parent.arguments[0] === child && calleeName(parent.callee) === "agentText");
    };
    const check = (node, text) => {
      if (worded(node)) return;
      if (CJK_LETTER.test(text)) context.report({ node, messageId: "cjk", data: { text: text.slice(0, 60) } });
      else if (CODE.test(text)) {
        // Comparing a failure's code is fine; sending one as a message is not.
        const parent = node.parent;
        const compared = parent && parent.type === "BinaryExpression" && ["===", "!==", "==", "!="].includes(parent.operator);
        const member = parent && parent.type === "Property" && parent.key === node;
        const lookedUp = parent && parent.type === "CallExpression" && parent.arguments.includes(node)
          && ["translate", "lookUp", "worded", "t"].includes(calleeName(parent.callee));
        if (!compared && !member && !lookedUp) context.report({ node, messageId: "code", data: { text } });
      }
    };
    return {
      Literal(node) { if (typeof node.value === "string") check(node, node.value); },
      TemplateElement(node) { check(node, node.value.cooked || ""); },
    };
  },
};

function lintAgentTexts(agentDir) {
  const linter = new Linter({ configType: "flat" });
  const problems = [];
  for (const file of fs.readdirSync(agentDir).filter((name) => name.endsWith(".js")).sort()) {
    const source = fs.readFileSync(path.join(agentDir, file), "utf8");
    const messages = linter.verify(source, [{
      files: ["**/*.js"],
      languageOptions: { ecmaVersion: 2024, sourceType: "commonjs" },
      plugins: { murlex: { rules: { texts: agentRule } } },
      linterOptions: { reportUnusedDisableDirectives: "off", noInlineConfig: true },
      rules: { "murlex/texts": "error" },
    }], { filename: file });
    for (const m of messages) problems.push(`control/src/agent/${file}:${m.line}:${m.column}: ${m.message}`);
  }
  return problems;
}

module.exports = { lintCatalogueTexts, lintAgentTexts };
