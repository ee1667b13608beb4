// The share service's address on the share surface, against the real control service: without
// one the surface says so and offers a field for it (https only), the saved address is what the
// service stores and uses for links, and an address set by the environment is only shown.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const MEETING = {
  id: "m1", title: "Roadmap", notes: "ship it",
  segments: [{ id: "s1", start_ms: 0, end_ms: 2000, speaker: "spk-1", text: "we ship in May" }],
  data: { duration_ms: 2000, language: "en" },
};

async function openShare(page) {
  await page.click('.library-panel .meeting-row[data-meeting-id="m1"] .meeting-row-heading');
  await page.waitForFunction(() => currentMeetingDetail && currentMeetingDetail.id === "m1");
  await page.click("#detail-view [data-detail-share]");
  await page.waitForSelector("#settings-modal:not([hidden]) .share-link [data-share-service]");
}

const createButton = "#settings-modal [data-share-action='create']";

for (const [language, words] of [
  ["en", { empty: "No share service is set. Enter its https address to create share links.", https: "Enter an https address.", label: "Share service", change: "Change", failed: /share link could not be created/ }],
  ["zh", { empty: "尚未设置分享服务。创建分享链接前，请填写它的 https 地址。", https: "请输入 https 地址。", label: "分享服务", change: "更改", failed: /无法创建分享链接/ }],
]) {
  test(`without a share service the surface asks for its https address; the saved one is stored and used (${language})`, async () => {
    const service = await startService({ meetings: [MEETING] });
    try {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await openShare(page);
      assert.equal((await page.textContent("#settings-modal .share-service-empty")).trim(), words.empty);
      assert.equal(await page.isDisabled(createButton), true);

      // A plain http address is refused on the page and nothing is stored.
      await page.fill("#settings-modal [data-share-service-url]", "http://links.example/api");
      await page.click("#settings-modal [data-share-action='service-save']");
      await page.waitForSelector("#settings-modal .share-service-error");
      assert.equal((await page.textContent("#settings-modal .share-service-error")).trim(), words.https);
      assert.deepEqual(service.sent.filter((entry) => entry.channel === "share.service.save"), []);
      assert.deepEqual(await service.request("share.service.get", {}), { url: "", source: "none", valid: false });

      // An https address is saved (Enter in the field), shown, and links can be asked for.
      await page.fill("#settings-modal [data-share-service-url]", " https://127.0.0.1:9/links ");
      await page.press("#settings-modal [data-share-service-url]", "Enter");
      await page.waitForSelector("#settings-modal [data-share-service='setting']");
      assert.deepEqual(await service.request("share.service.get", {}), { url: "https://127.0.0.1:9/links", source: "setting", valid: true });
      assert.equal((await page.textContent("#settings-modal .share-service-label")).trim(), words.label);
      assert.equal((await page.textContent("#settings-modal .share-service-url")).trim(), "https://127.0.0.1:9/links");
      assert.equal((await page.textContent("#settings-modal [data-share-action='service-edit']")).trim(), words.change);
      assert.equal(await page.isDisabled(createButton), false);
      await page.click(createButton);
      // Nothing answers at that address: the service tried it and the surface says so.
      await page.waitForFunction((pattern) => new RegExp(pattern).test(document.querySelector("#settings-modal [data-share-status]")?.textContent || ""), words.failed.source);
      assert.equal(service.sent.filter((entry) => entry.channel === "share.cloud").length, 1);

      // Change, then clear: the setting is gone and the surface asks again.
      await page.click("#settings-modal [data-share-action='service-edit']");
      assert.equal(await page.inputValue("#settings-modal [data-share-service-url]"), "https://127.0.0.1:9/links");
      await page.fill("#settings-modal [data-share-service-url]", "");
      await page.click("#settings-modal [data-share-action='service-save']");
      await page.waitForSelector("#settings-modal .share-service-empty");
      assert.deepEqual(await service.request("share.service.get", {}), { url: "", source: "none", valid: false });
      assert.equal(await page.isDisabled(createButton), true);
      assert.deepEqual(page.errors, []);
    } finally {
      await service.close();
    }
  });
}

test("an address set by the environment is shown without its credentials, cannot be changed from the page, and is not used while it carries them", async () => {
  const service = await startService({ meetings: [MEETING], env: { MURLEX_SHARE_SERVICE_URL: "https://user:secret@links.example/api" } });
  try {
    const page = await openMainPage(service, browser);
    await openShare(page);
    await page.waitForSelector("#settings-modal [data-share-service='env']");
    assert.equal((await page.textContent("#settings-modal .share-service-url")).trim(), "https://links.example/api");
    assert.equal((await page.textContent("#settings-modal .share-service-source")).trim(), "Set by the environment");
    assert.doesNotMatch(await page.textContent("#settings-modal .share-link"), /secret/);
    assert.equal(await page.$("#settings-modal [data-share-service-url]"), null);
    // An address carrying credentials is not one links are sent to.
    assert.equal((await page.textContent("#settings-modal .share-service-error")).trim(), "Enter an https address.");
    assert.equal(await page.isDisabled(createButton), true);
    assert.deepEqual(await service.request("share.service.get", {}), { url: "https://links.example/api", source: "env", valid: false });
    // The service refuses to store a non-https address even when asked directly.
    await assert.rejects(service.request("share.service.save", { url: "ftp://links.example/" }), /error.invalid_payload/);
    assert.deepEqual(await service.request("share.service.get", {}), { url: "https://links.example/api", source: "env", valid: false });
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
