// The model library against the real control service: a download that fails its check names its
// cause, and the failed model can be deleted from the library and downloaded afresh; a download
// changing state while the user holds a button down does not take that press away.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage, sentOn } = require("../harness/real-service");
const { startModelServer } = require("../../control/tests/model-server");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

async function openModelLibrary(page) {
  await page.click('[data-view-target="settings"]');
  await page.click('[data-settings-nav="models"]');
  await page.waitForSelector('.model-library-row[data-model-id="whisper-tiny-int8"]');
}

test("a download answered with a web page says so, and the failed model is deleted and downloaded afresh", async () => {
  // Every file of every model is a sign-in page on this server.
  const server = await startModelServer(new Proxy({}, { get: (pages, path) => (pages[path] ??= { html: true }) }));
  const service = await startService({ env: { MURLEX_MODEL_BASE_URL: `${server.url}/` } });
  try {
    const page = await openMainPage(service, browser);
    await openModelLibrary(page);
    const row = page.locator('.model-library-row[data-model-id="whisper-tiny-int8"]');
    await row.locator('[data-model-action="download"]').click();
    await row.locator('[data-model-action="delete"]').waitFor();
    const shown = await row.innerText();
    assert.match(shown, /web page instead of the model file/);
    assert.doesNotMatch(shown, /error\.models|connection and try again/);
    const stored = (await service.request("models.list", {})).find((model) => model.id === "whisper-tiny-int8");
    assert.equal(stored.status, "failed");
    assert.equal(stored.error_code, "error.models.web_page");

    await row.locator('[data-model-action="delete"]').click();
    await row.locator('[data-model-action="download"]').waitFor();
    assert.deepEqual(service.sent.filter((r) => r.channel === "models.delete").map((r) => r.payload), [{ model_id: "whisper-tiny-int8" }]);
    const after = (await service.request("models.list", {})).find((model) => model.id === "whisper-tiny-int8");
    assert.notEqual(after.status, "failed");
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.close();
  }
});

test("a download changing state while a button is held down redraws after the release, and the press still counts", async () => {
  // Every file stalls after its headers: both downloads stay running until paused.
  const server = await startModelServer(new Proxy({}, { get: (files, name) => (files[name] ??= { body: Buffer.alloc(4096, 7), stall: true }) }));
  const service = await startService({ env: { MURLEX_MODEL_BASE_URL: `${server.url}/` } });
  try {
    const page = await openMainPage(service, browser);
    await openModelLibrary(page);
    const row = (id) => page.locator(`.model-library-row[data-model-id="${id}"]`);
    for (const id of ["whisper-tiny-int8", "whisper-base-int8"]) {
      await row(id).locator('[data-model-action="download"]').click();
      await row(id).locator('[data-model-action="pause"]').waitFor();
    }
    // The mouse goes down on the tiny model's Pause; before it comes up, the other download is
    // paused elsewhere, and its line in the download card reads so.
    await row("whisper-tiny-int8").locator('[data-model-action="pause"]').hover();
    await page.mouse.down();
    await service.request("models.pause", { model_id: "whisper-base-int8" });
    await page.locator('#model-download-queue .model-queue-line[data-model-id="whisper-base-int8"] [data-queue-action="resume"]').waitFor({ state: "attached" });
    await page.mouse.up();

    // The press reached its button, and the library then shows both downloads paused.
    await row("whisper-tiny-int8").locator('[data-model-action="resume"]').waitFor();
    await row("whisper-base-int8").locator('[data-model-action="resume"]').waitFor();
    assert.deepEqual(sentOn(service, "models.pause"), [{ model_id: "whisper-tiny-int8" }]);
    const stored = await service.request("models.list", {});
    assert.deepEqual(["whisper-tiny-int8", "whisper-base-int8"].map((id) => stored.find((model) => model.id === id).status), ["paused", "paused"]);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
    await server.close();
  }
});
