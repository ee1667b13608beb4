// Builds the preload exactly as the host does: the platform script, then the command table with
// its marker replaced by the invoke bridge.
const fs = require("node:fs");
const path = require("node:path");

const preloadDir = path.resolve(__dirname, "../../host/preload");

function read(name) {
  return fs.readFileSync(path.join(preloadDir, name), "utf8");
}

function bridgeScript() {
  const table = read("command-table.js");
  if (!table.includes("/* MURLEX_PRELOAD */")) throw new Error("command table lost its marker");
  return table.replace("/* MURLEX_PRELOAD */", () => read("invoke-bridge.js"));
}

function platformScript() {
  return read("platform.js");
}

module.exports = { bridgeScript, platformScript, preloadDir };
