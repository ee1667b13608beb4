// Download failures against the real control service, each named by its cause in the queue card:
// a server answering 404 after some bytes arrived, and a models folder on a full file system. A
// retry resumes from the bytes already on disk and says so; a paused download reads "Paused".
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { startModelServer } = require("../../control/tests/model-server");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MODEL = "whisper-tiny-int8";
const ENCODER = `/${MODEL}/tiny-encoder.int8.onnx`;
const row = (page) => page.locator(`.model-library-row[data-model-id="${MODEL}"]`);
const queueLine = (page) => page.locator(`#model-download-queue .model-queue-line[data-model-id="${MODEL}"]`);

async function openModelLibrary(page) {
  await page.click('[data-view-target="settings"]');
  await page.click('[data-settings-nav="models"]');
  await row(page).waitFor();
}

test("a 404 after some bytes: the line names the server's refusal, a retry keeps the bytes on disk, a pause reads Paused", async () => {
  // The encoder's first request sends 1,000,000 bytes and drops; every later one is answered as
  // `next` says (404 first, then headers and silence).
  const body = Buffer.alloc(2000000, 7);
  let next = { status: 404 };
  let first = true;
  const files = new Proxy({}, {
    get(_, name) {
      if (name !== ENCODER) return undefined;
      if (first) { first = false; return { body, dropAfter: 1000000 }; }
      return { body, ...next };
    },
  });
  const server = await startModelServer(files);
  const service = await startService({ env: { MURLEX_MODEL_BASE_URL: `${server.url}/` } });
  try {
    const page = await openMainPage(service, browser);
    await openModelLibrary(page);
    await row(page).locator('[data-model-action="download"]').click();
    await row(page).locator('[data-model-action="retry"]').waitFor();
    // The queue card's line (the card sits in the task stack under the settings).
    assert.equal(await queueLine(page).locator(".model-queue-state").textContent(), "Download failed");
    assert.match(await queueLine(page).locator(".model-queue-error").textContent(), /download server refused the request/);
    const stored = (await service.request("models.list", {})).find((model) => model.id === MODEL);
    assert.equal(stored.status, "failed");
    assert.equal(stored.error_code, "error.models.http_status");

    // Retry: the service asks for the rest of the file; the row shows the megabyte it holds.
    next = { stall: true };
    const asked = server.requests.length;
    await row(page).locator('[data-model-action="retry"]').click();
    // The row may first show the last figure of the failed attempt; the resumed download's first
    // report (the bytes on disk, before any new byte arrives: the server stalls) replaces it.
    const quantity = row(page).locator(".model-transfer-quantity");
    await quantity.waitFor();
    await page.waitForFunction((id) => /^977 KiB \/ /.test(document.querySelector(`.model-library-row[data-model-id="${id}"] .model-transfer-quantity`)?.textContent.trim() || ""), MODEL, { timeout: scaled(30000) })
      .catch(() => {});
    const figures = await quantity.innerText();
    assert.match(figures, /^977 KiB \/ /, figures);
    // Pausing the stalled download: the row and the line read "Paused", not the action's word.
    await row(page).locator('[data-model-action="pause"]').click();
    await row(page).locator('[data-model-action="resume"]').waitFor();
    assert.equal(await row(page).locator(".model-transfer-state").innerText(), "Paused");
    await queueLine(page).locator('[data-queue-action="resume"]').waitFor({ state: "attached" });
    assert.equal(await queueLine(page).locator(".model-queue-state").textContent(), "Paused");
    const resumed = server.requests.slice(asked).filter((request) => request.path === ENCODER);
    assert.ok(resumed.some((request) => request.range === "bytes=1000000-"), JSON.stringify(resumed));
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.close();
  }
});

// The connection worked and the server said it is busy: the line names the server, and asks
// nobody to check their connection. The library names its models in the interface language.
test("a server answering 503: the line names the busy server, not the connection; model names read in the interface language", async () => {
  const server = await startModelServer(new Proxy({}, { get: (_, name) => (name === ENCODER ? { body: Buffer.alloc(2000000, 7), status: 503 } : undefined) }));
  const service = await startService({ env: { MURLEX_MODEL_BASE_URL: `${server.url}/` } });
  try {
    const page = await openMainPage(service, browser);
    await openModelLibrary(page);
    await row(page).locator('[data-model-action="download"]').click();
    await row(page).locator('[data-model-action="retry"]').waitFor({ timeout: scaled(60000) });
    assert.equal(await queueLine(page).locator(".model-queue-state").textContent(), "Download failed");
    assert.equal(await queueLine(page).locator(".model-queue-error").textContent(), "The download server is unavailable right now. Try again later.");
    assert.doesNotMatch(await queueLine(page).textContent(), /connection/i);
    assert.ok(server.requests.filter((request) => request.path === ENCODER).length > 1, "a busy server is asked again before the download fails");
    const stored = (await service.request("models.list", {})).find((model) => model.id === MODEL);
    assert.equal(stored.error_code, "error.models.server_unavailable");
    assert.doesNotMatch(stored.error, /ConnectionError/);
    assert.deepEqual(page.errors, []);
    await page.close();

    const names = { en: "3D-Speaker CAM++ (Chinese and English)", zh: "3D-Speaker CAM++（中英文）", de: "3D-Speaker CAM++ (Chinesisch und Englisch)" };
    for (const [language, name] of Object.entries(names)) {
      const other = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await openModelLibrary(other);
      assert.equal(await other.locator('.model-library-row[data-model-id="3dspeaker-campplus-zh-en"] .model-row-name').textContent(), name, language);
      assert.deepEqual(other.errors, []);
      await other.close();
    }
  } finally {
    await service.close();
    await server.close();
  }
});

test("a models folder on a full file system: the line names the disk, not the connection", async (t) => {
  const server = await startModelServer(new Proxy({}, { get: () => ({ body: Buffer.alloc(2000000, 7) }) }));
  // The models folder is a link to a 512 KiB tmpfs outside the data folder (which the harness
  // removes as a whole).
  const disk = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "murlex-full-models-"));
  let mounted = false;
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=512k", "tmpfs", disk], { stdio: "ignore" });
    mounted = true;
  } catch (_) { /* reported below */ }
  const service = await startService({
    env: { MURLEX_MODEL_BASE_URL: `${server.url}/` },
    prepare: (dataDir) => { if (mounted) fs.symlinkSync(disk, path.join(dataDir, "models")); },
  });
  t.after(async () => {
    await service.close();
    await server.close();
    if (mounted) execFileSync("umount", [disk], { stdio: "ignore" });
    fs.rmSync(disk, { recursive: true, force: true });
  });
  if (!mounted) { t.skip("mounting a tmpfs is not allowed here"); return; }
  const page = await openMainPage(service, browser);
  await openModelLibrary(page);
  await row(page).locator('[data-model-action="download"]').click();
  await row(page).locator('[data-model-action="retry"]').waitFor();
  assert.equal(await queueLine(page).locator(".model-queue-state").textContent(), "Download failed");
  assert.match(await queueLine(page).locator(".model-queue-error").textContent(), /Not enough disk space/);
  assert.doesNotMatch(await queueLine(page).textContent(), /connection/i);
  const stored = (await service.request("models.list", {})).find((model) => model.id === MODEL);
  assert.equal(stored.error_code, "error.models.disk_space");
  assert.deepEqual(page.errors, []);
});
