// The third-party browser code under frontend/assets/vendor: the files are the ones recorded in
// its README (sha256), each has its licence beside it, the main page loads them before the
// carousel script, and neither they nor the page policy need eval.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");

const vendor = path.resolve(__dirname, "../../frontend/assets/vendor");
const readme = fs.readFileSync(path.join(vendor, "README.md"), "utf8");
const html = fs.readFileSync(path.resolve(__dirname, "../../frontend/index.html"), "utf8");

test("each vendored file matches the recorded sha256 and names a licence file that exists", () => {
  const recorded = Array.from(readme.matchAll(/^- `([^`]+)`: sha256 ([0-9a-f]{64})$/gm)).map((m) => [m[1], m[2]]);
  assert.deepEqual(recorded.map(([file]) => file).sort(), ["animation.js", "custom-ease.js"]);
  for (const [file, sum] of recorded) {
    const body = fs.readFileSync(path.join(vendor, file));
    assert.ok(body.length > 1000, `${file} is the library, not a placeholder`);
    assert.equal(crypto.createHash("sha256").update(body).digest("hex"), sum, file);
    const row = readme.split("\n").find((line) => line.startsWith(`| \`${file}\``));
    const licence = /`(LICENSE[^`]*)`/.exec(row);
    assert.ok(licence && fs.readFileSync(path.join(vendor, licence[1]), "utf8").includes("Permission is hereby granted"), `${file}: licence`);
  }
});

test("the page loads the library and its easing plug-in before the carousel, with a policy that allows no eval", () => {
  const order = ["assets/vendor/animation.js", "assets/vendor/custom-ease.js", "onboarding-motion.js"].map((src) => html.indexOf(`<script src="${src}">`));
  assert.ok(order.every((at) => at > 0) && order[0] < order[1] && order[1] < order[2], JSON.stringify(order));
  const policy = /Content-Security-Policy" content="([^"]+)"/.exec(html)[1];
  assert.doesNotMatch(policy, /unsafe-eval/);
  for (const file of ["animation.js", "custom-ease.js"]) {
    const source = fs.readFileSync(path.join(vendor, file), "utf8");
    assert.doesNotMatch(source, /\beval\(|new Function\(/, file);
  }
});
