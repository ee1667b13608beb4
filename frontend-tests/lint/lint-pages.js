#!/usr/bin/env node
// The page scripts share one global scope per window, in the order each page lists them. This lint
// makes every link between them checked: a script may use only the names that a script of every
// page loading it declares (or the browser or the host's bridge provides), and no script looks a
// function up by a string. A missing function is then a lint error, never a silent no-op.
//
//   usage: node lint-pages.js [frontend dir] [agent dir]   exit 1 on any error, with file:line messages
//
// It also runs the catalogue-text lint (catalogue-texts.js): page texts and the agent server's.
//
// What counts as provided on a page: every top-level declaration of its scripts (function, class,
// const, let, var), every `window.X = ...` assignment at any depth, and the names given to the window
// by `Object.assign(window, {...})` or `Object.defineProperty(window, "X", ...)`.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { Linter } = require("eslint");
const globals = require("globals");
const { lintCatalogueTexts, lintAgentTexts } = require("./catalogue-texts");

// Names the host puts on every window before the page's own scripts run (the preload bridge).
const HOST_GLOBALS = ["murlex", "__MURLEX_PLATFORM__", "__MURLEX_SHELL__"];
// What the vendored scripts under assets/vendor/ define (minified bundles, not linted).
const VENDOR_GLOBALS = { "assets/vendor/animation.js": ["anime"], "assets/vendor/custom-ease.js": ["BezierEasing"] };
// The node test harness loads some scripts as modules; a script may check for it with typeof.
const HARNESS_GLOBALS = ["module"];

// Objects through which a script could reach a global by name.
const GLOBAL_OBJECTS = new Set(["window", "globalThis", "self"]);

function pageScripts(frontendDir) {
  const pages = new Map();
  for (const file of fs.readdirSync(frontendDir).filter((name) => name.endsWith(".html")).sort()) {
    const html = fs.readFileSync(path.join(frontendDir, file), "utf8");
    const scripts = [];
    for (const match of html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"[^>]*>/g)) scripts.push(match[1]);
    pages.set(file, scripts);
  }
  return pages;
}

// `const api = {...}; Object.assign(window, api)`: the literal a constant was given.
function objectLiteralOf(context, identifier) {
  let scope = context.sourceCode.getScope(identifier);
  while (scope) {
    const variable = scope.set.get(identifier.name);
    if (variable) {
      const def = variable.defs[0];
      return def && def.type === "Variable" && def.parent.kind === "const" ? def.node.init : null;
    }
    scope = scope.upper;
  }
  return null;
}

const collectRule = {
  meta: { type: "problem", schema: [] },
  create(context) {
    const provided = context.options.provided || context.settings.provided;
    return {
      "Program:exit"(node) {
        const scope = context.sourceCode.getScope(node);
        for (const variable of scope.variables) provided.add(variable.name);
      },
      CallExpression(node) {
        // Object.defineProperty(window, "Name", ...) and Object.assign(window, {name, ...})
        const callee = node.callee;
        if (callee.type === "MemberExpression" && !callee.computed && callee.object.type === "Identifier"
            && callee.object.name === "Object" && callee.property.name === "assign"
            && node.arguments[0] && node.arguments[0].type === "Identifier" && GLOBAL_OBJECTS.has(node.arguments[0].name)) {
          for (let source of node.arguments.slice(1)) {
            if (source.type === "Identifier") source = objectLiteralOf(context, source);
            if (!source || source.type !== "ObjectExpression") continue;
            for (const property of source.properties) {
              if (property.type !== "Property" || property.computed) continue;
              if (property.key.type === "Identifier") provided.add(property.key.name);
              else if (property.key.type === "Literal") provided.add(String(property.key.value));
            }
          }
        }
        if (callee.type === "MemberExpression" && !callee.computed && callee.object.type === "Identifier"
            && callee.object.name === "Object" && callee.property.name === "defineProperty"
            && node.arguments[0] && node.arguments[0].type === "Identifier" && GLOBAL_OBJECTS.has(node.arguments[0].name)
            && node.arguments[1] && node.arguments[1].type === "Literal" && typeof node.arguments[1].value === "string") {
          provided.add(node.arguments[1].value);
        }
      },
      AssignmentExpression(node) {
        const target = node.left;
        if (target.type === "MemberExpression" && !target.computed && target.object.type === "Identifier"
            && GLOBAL_OBJECTS.has(target.object.name)) {
          provided.add(target.property.name);
        }
      },
    };
  },
};

function isGlobalObject(context, node) {
  if (node.type !== "Identifier" || !GLOBAL_OBJECTS.has(node.name)) return false;
  // A local variable called `window` is not the global object.
  let scope = context.sourceCode.getScope(node);
  while (scope) {
    const variable = scope.set.get(node.name);
    if (variable && variable.defs.length > 0) return false;
    scope = scope.upper;
  }
  return true;
}

const windowNamesRule = {
  meta: { type: "problem", schema: [], messages: {
    computed: "'{{object}}[...]' looks a global up by a computed name; call the function directly",
    missing: "'{{object}}.{{name}}' is provided by no script of page(s) {{pages}}",
  } },
  create(context) {
    const { allowed, pages } = context.settings.pageNames;
    return {
      MemberExpression(node) {
        if (!isGlobalObject(context, node.object)) return;
        if (node.computed) {
          if (node.property.type === "Literal" && typeof node.property.value === "string"
              && allowed.has(node.property.value)) return;
          context.report({ node, messageId: "computed", data: { object: node.object.name } });
          return;
        }
        const name = node.property.name;
        if (allowed.has(name)) return;
        const parent = node.parent;
        if (parent.type === "AssignmentExpression" && parent.left === node) return;
        context.report({ node, messageId: "missing", data: { object: node.object.name, name, pages: pages.join(", ") } });
      },
    };
  },
};

const BROWSER = new Set([...Object.keys(globals.browser), ...Object.keys(globals.builtin), ...Object.keys(globals.es2021)]);

function lintPages(frontendDir) {
  const pages = pageScripts(frontendDir);
  const linter = new Linter({ configType: "flat" });
  const sources = new Map();
  const providedBy = new Map();
  const read = (script) => {
    if (!sources.has(script)) sources.set(script, fs.readFileSync(path.join(frontendDir, script), "utf8"));
    return sources.get(script);
  };
  const problems = [];
  for (const scripts of pages.values()) {
    for (const script of scripts) {
      if (providedBy.has(script)) continue;
      const provided = new Set();
      if (script.startsWith("assets/vendor/")) {
        providedBy.set(script, new Set(VENDOR_GLOBALS[script] || []));
        continue;
      }
      const messages = linter.verify(read(script), [{
        files: ["**/*.js"],
        languageOptions: { ecmaVersion: 2024, sourceType: "script" },
        plugins: { murlex: { rules: { collect: collectRule } } },
        settings: { provided },
        rules: { "murlex/collect": "error" },
      }], { filename: script });
      for (const m of messages.filter((m) => m.fatal)) problems.push(`${script}:${m.line}:${m.column}: ${m.message}`);
      providedBy.set(script, provided);
    }
  }
  // A script may use what every page that loads it provides.
  const pagesOf = new Map();
  for (const [page, scripts] of pages) for (const script of scripts) {
    if (!pagesOf.has(script)) pagesOf.set(script, []);
    pagesOf.get(script).push(page);
  }
  const pageProvided = new Map([...pages].map(([page, scripts]) => {
    const names = new Set(HOST_GLOBALS);
    for (const script of scripts) for (const name of providedBy.get(script)) names.add(name);
    return [page, names];
  }));
  for (const [script, scriptPages] of pagesOf) {
    if (script.startsWith("assets/vendor/")) continue;
    const [first, ...rest] = scriptPages.map((page) => pageProvided.get(page));
    const allowed = new Set([...first].filter((name) => rest.every((names) => names.has(name))));
    for (const name of BROWSER) allowed.add(name);
    for (const name of HARNESS_GLOBALS) allowed.add(name);
    const pageGlobals = {};
    for (const name of allowed) pageGlobals[name] = "writable";
    const messages = linter.verify(read(script), [{
      files: ["**/*.js"],
      languageOptions: { ecmaVersion: 2024, sourceType: "script", globals: pageGlobals },
      plugins: { murlex: { rules: { "window-names": windowNamesRule } } },
      settings: { pageNames: { allowed, pages: scriptPages } },
      linterOptions: { reportUnusedDisableDirectives: "off", noInlineConfig: true },
      rules: {
        "no-undef": ["error", { typeof: true }],
        "murlex/window-names": "error",
      },
    }], { filename: script });
    for (const m of messages) problems.push(`frontend/${script}:${m.line}:${m.column}: ${m.message}`);
  }
  problems.push(...lintCatalogueTexts(frontendDir, [...pagesOf.keys()]));
  return { problems, pages };
}

module.exports = { lintPages, pageScripts, lintAgentTexts };

if (require.main === module) {
  const dir = path.resolve(process.argv[2] || path.join(__dirname, "..", "..", "frontend"));
  const { problems, pages } = lintPages(dir);
  problems.push(...lintAgentTexts(path.resolve(process.argv[3] || path.join(__dirname, "..", "..", "control", "src", "agent"))));
  for (const line of problems) console.error(line);
  const count = [...pages.values()].reduce((sum, list) => sum + list.length, 0);
  console.error(`${problems.length} problem(s) in ${count} script loads on ${pages.size} pages`);
  process.exit(problems.length ? 1 : 0);
}
