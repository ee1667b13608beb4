// The model library against the real control service: a download that fails its check names its
// cause, and the failed model can be deleted from the library and downloaded afresh.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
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
