// Per-channel fixtures: fixtures/<channel>.json holds {"result": ...}, {"reject": ...},
// optionally with "delayMs" or "hold": true.
const fs = require("node:fs");
const path = require("node:path");

const fixtureDir = path.resolve(__dirname, "../fixtures");

function loadFixtures(overrides = {}) {
  const fixtures = {};
  for (const file of fs.readdirSync(fixtureDir)) {
    if (!file.endsWith(".json")) continue;
    fixtures[file.slice(0, -5)] = JSON.parse(fs.readFileSync(path.join(fixtureDir, file), "utf8"));
  }
  return Object.assign(fixtures, overrides);
}

module.exports = { loadFixtures, fixtureDir };
