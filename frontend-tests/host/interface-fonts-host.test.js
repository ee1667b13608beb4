// Faces for the eight interface languages on this machine: fontconfig finds a face covering each,
// the pages' font stack names installed faces for each script, and the main page in the real host
// (WebKitGTK under Xvfb) draws zh, ja, ko and ru text with real glyphs. For the last, the page is
// shot once with the machine's fonts and once with every face covering the language rejected, so
// that its text has no glyphs (WebKit then draws nothing where it stood); the two shots must differ,
// while two shots with the same fonts are identical (the comparison sees fonts, not noise).
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { runHost } = require("./host-run");
const { settledShot, mainPageShown } = require("./page-driver");
const { scaled } = require("../../control/tests/test-time");

const HOST = process.env.MURLEX_HOST_BIN;
const LEGACY_WRITER = process.env.MURLEX_LEGACY_WRITER;
const STYLES = path.join(__dirname, "..", "..", "frontend", "styles.css");
const SCREEN = { width: 1280, height: 1024 };   // host-run's Xvfb screen

// fontconfig's tag for each interface locale, and the face the page should get from its stack.
const LANGUAGES = [
  ["zh", "zh-cn", "Noto Sans CJK SC"],
  ["en", "en", "DejaVu Sans"],
  ["es", "es", "DejaVu Sans"],
  ["ja", "ja", "Noto Sans CJK JP"],
  ["ko", "ko", "Noto Sans CJK KR"],
  ["fr", "fr", "DejaVu Sans"],
  ["de", "de", "DejaVu Sans"],
  ["ru", "ru", "DejaVu Sans"],
];
const tagOf = (code) => LANGUAGES.find(([c]) => c === code)[1];

function fcMatch(pattern, env = {}) {
  const out = execFileSync("fc-match", ["-f", "%{family[0]}\n%{lang}\n%{file}", pattern],
    { env: { ...process.env, ...env }, encoding: "utf8" });
  const [family, langs, file] = out.split("\n");
  return { family, langs: langs.split("|"), file };
}

function fcList(pattern, env = {}) {
  return execFileSync("fc-list", ["-f", "%{family[0]}\n", pattern],
    { env: { ...process.env, ...env }, encoding: "utf8" }).split("\n").filter(Boolean);
}

// The font-family list the main page ends up with for a document language: the root's --font-sans
// with var(--font-cjk) taken from the root rule or from the html:lang(<code>) rule.
function fontStack(code) {
  const css = fs.readFileSync(STYLES, "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
  const declared = (selector, name) => {
    for (const [, sel, body] of css.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
      if (sel.trim() !== selector) continue;
      const found = body.match(new RegExp(`${name}\\s*:\\s*([^;]+);`));
      if (found) return found[1].replace(/\s+/g, " ").trim();
    }
    return null;
  };
  const stack = declared(":root", "--font-sans");
  assert.ok(stack, "styles.css: no --font-sans on :root");
  const cjk = declared(`html:lang(${code})`, "--font-cjk") ?? declared(":root", "--font-cjk");
  return stack.replace(/var\(--font-cjk\)/g, cjk ?? "")
    .split(",").map((name) => name.trim().replace(/^"(.*)"$/, "$1")).filter(Boolean);
}

test("fontconfig resolves every interface language to a face that covers it", () => {
  for (const [code, tag] of LANGUAGES) {
    const found = fcMatch(`:lang=${tag}`);
    assert.ok(found.langs.includes(tag), `${code}: fc-match gives ${found.family} (${found.file}), which lacks ${tag}`);
  }
});

test("the pages' font stack names an installed face for each language's script", () => {
  for (const [code, tag, expected] of LANGUAGES) {
    // The first family the stack names that is installed under that name (not a substitute) and
    // covers the language: the face that serves it ahead of the generic fallback at the end.
    const chosen = fontStack(code).filter((name) => !name.startsWith("-") && name !== "sans-serif")
      .find((name) => {
        const found = fcMatch(`${name}:lang=${tag}`);
        return found.family === name && found.langs.includes(tag);
      });
    assert.equal(chosen, expected, `${code}: stack ${fontStack(code).join(", ")}`);
  }
});

// ---------------------------------------------------------------- the main page in the real host

// A shot of the screen once the splash has left and the main page has stopped changing (three
// equal grabs in a row: the shots of two runs are compared pixel for pixel).
async function settledMainPage(display) {
  await mainPageShown(display);
  return settledShot(display, { noise: 0, what: "the main page to stand still" });
}

function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i += 3) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) count += 1;
  }
  return count;
}

// Keeps a shot as PNG next to the test's temporary files, for a failure message.
function keep(shot, name) {
  const file = path.join(os.tmpdir(), `murlex-fonts-${process.pid}-${name}.png`);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
    "-video_size", `${SCREEN.width}x${SCREEN.height}`, "-i", "pipe:0", "-frames:v", "1", file], { input: shot });
  return file;
}

// A fontconfig set-up that is the machine's own minus every face covering `tag`.
function withoutFacesFor(dir, tag) {
  const file = path.join(dir, `without-${tag}.conf`);
  fs.writeFileSync(file, `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern><patelt name="lang"><string>${tag}</string></patelt></pattern></rejectfont></selectfont>
</fontconfig>
`);
  return { FONTCONFIG_FILE: file };
}

// The main page in `code`, chosen the way an earlier build's preferences are carried over.
async function shootMainPage(code, env = {}) {
  const { code: outcome, ready, stderr } = await runHost({
    hostBinary: HOST,
    stay: true,
    timeoutMs: 60000,
    env,
    preferences: { "murlex-language": code },
    until: (entries) => entries.some((entry) => entry.request === "app.maintain"),
    whenReady: ({ display }) => settledMainPage(display),
  });
  assert.equal(outcome, "condition", `${code}: the main page did not start\n${stderr}`);
  return ready;
}

test("the main page draws zh, ja, ko and ru text with real glyphs", { timeout: scaled(840000) }, async () => {
  assert.ok(HOST && LEGACY_WRITER, "MURLEX_HOST_BIN and MURLEX_LEGACY_WRITER must be set");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-fonts-"));
  try {
    const shots = {};
    for (const code of ["zh", "ja", "ko", "ru"]) {
      const tag = tagOf(code);
      const lacking = withoutFacesFor(dir, tag);
      assert.deepEqual(fcList(`:lang=${tag}`, lacking), [], `${code}: the reduced font set still covers ${tag}`);
      assert.ok(fcList(":", lacking).length > 0, `${code}: the reduced font set is empty`);
      shots[code] = await shootMainPage(code);
      const blank = await shootMainPage(code, lacking);
      if (differingPixels(shots[code], blank) === 0) {
        assert.fail(`${code}: the page looks the same without any face covering ${tag}: `
          + `${keep(shots[code], code)}, ${keep(blank, code + "-lacking")}`);
      }
    }
    // The same page with the same fonts comes out pixel for pixel the same.
    const again = await shootMainPage("zh");
    const noise = differingPixels(shots.zh, again);
    if (noise !== 0) assert.fail(`zh twice: ${noise} pixels differ: ${keep(shots.zh, "zh")}, ${keep(again, "zh-again")}`);
    // Each language shows its own text.
    const codes = Object.keys(shots);
    for (const a of codes) {
      for (const b of codes) {
        if (a < b) assert.ok(differingPixels(shots[a], shots[b]) > 0, `${a} and ${b} look the same`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
