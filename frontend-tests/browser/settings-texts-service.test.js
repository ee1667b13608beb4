// Settings and shell texts against the real control service: the meeting-prompt switch wherever
// detection runs, the phone card's wording, the settings and theme icons, the AI features page's
// demonstration, and the way back from the model library once the missing chat model is installed.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { missing: noChatFixture, installChatModel } = require("../../control/tests/chat-model-fixture");
const fs = require("node:fs");
const { FolderLock } = require("../../control/src/util/folder-lock");
const net = require("node:net");
const { tokenPath, socketPath, readAccess } = require("../../control/src/agent/socket-path");
const { AgentClient } = require("../../control/src/agent/client");
const agentTexts = require("../../control/src/agent/texts");

// What an agent reads when local access is off, and with a token from an earlier session, in the
// page's English.
const ACCESS_OFF = agentTexts.accessOff("en");
const STALE_TOKEN = agentTexts.staleToken("en");

// One request on the agents' socket with the given token, answered or refused.
function agentCall(dataDir, token, method) {
  return new Promise((resolve) => {
    const socket = net.createConnection(socketPath(dataDir));
    let text = "";
    socket.setEncoding("utf8");
    socket.on("connect", () => socket.write(`${JSON.stringify({ id: 1, token, method, params: {} })}\n`));
    socket.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) { socket.destroy(); resolve(JSON.parse(text)); }
    });
    socket.on("error", (error) => resolve({ refused: error.code }));
  });
}

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

async function withService(options, run) {
  const service = await startService(options);
  try {
    return await run(service);
  } finally {
    await service.close();
  }
}

test("the meeting-prompt switch is offered where detection runs (here, on Linux) and turning it off is stored", async () => {
  await withService({}, async (service) => {
    const page = await openMainPage(service, browser);
    assert.equal(await page.evaluate(() => window.murlex.platform), "linux");
    await page.click('[data-view-target="settings"]');
    const prompts = page.locator('[data-desktop-switch="meetingPrompts"]');
    await prompts.waitFor();
    assert.equal(await prompts.getAttribute("aria-checked"), "true");
    assert.equal((await service.request("desktop.preferences.get", {})).meetingDetection, true);
    await prompts.click();
    await page.waitForSelector('[data-desktop-switch="meetingPrompts"][aria-checked="false"]');
    assert.equal((await service.request("desktop.preferences.get", {})).meetingPrompts, false);
    assert.deepEqual(page.errors, []);
  });
});

test("the phone card names the same state alike in Chinese and English, and the settings icon is no sun", async () => {
  await withService({}, async (service) => {
    for (const [language, expected] of [["zh", "服务已关闭"], ["en", "Service off"]]) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await page.waitForFunction(() => mobileConnection.status !== null);
      assert.equal((await service.request("mobile.status", {})).enabled, false);
      assert.equal((await page.textContent("#mobile-nav .mobile-nav-status")).trim(), expected);
      // Switching the language keeps the card on its state rather than the first text.
      await page.evaluate((next) => applyLanguage(next), language === "zh" ? "en" : "zh");
      assert.equal((await page.textContent("#mobile-nav .mobile-nav-status")).trim(), language === "zh" ? "Service off" : "服务已关闭");

      const icons = await page.evaluate(() => ({
        settings: document.querySelector('[data-view-target="settings"] svg').innerHTML,
        theme: document.querySelector("#theme-toggle svg").innerHTML,
      }));
      assert.notEqual(icons.settings, icons.theme);
      assert.match(icons.settings, /<path d="M10\.3 3\.6a1\.7/);
      await page.close();
    }
  });
});

test("the AI features page shows its demonstration, and its buttons step to the suggestion and the written note", async () => {
  await withService({}, async (service) => {
    for (const [language, added] of [["en", "Added to notes"], ["zh", "已加入笔记"]]) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      await page.click('[data-view-target="settings"]');
      await page.click('[data-settings-nav="ai-features"]');
      await page.waitForSelector(".ai-features-page .ai-feature-demo");
      await page.click('[data-ai-tab="ai-assist"]');
      const demo = page.locator('.ai-features-page .ai-feature-demo[data-ai-demo="notes"]');
      await demo.waitFor();
      assert.equal(await demo.getAttribute("data-stage"), "request");
      assert.equal(await demo.locator(".ai-demo-result").isHidden(), true);
      await demo.locator('[data-ai-demo-step="suggested"]').click();
      assert.equal(await demo.getAttribute("data-stage"), "suggested");
      assert.equal(await demo.locator(".ai-demo-result").isVisible(), true);
      await demo.locator('[data-ai-demo-step="written"]').click();
      assert.equal(await demo.getAttribute("data-stage"), "written");
      assert.equal((await demo.locator(".ai-demo-status").textContent()).trim(), added);
      // The meeting-notes tab shows a decision and an action item.
      await page.click('[data-ai-tab="summary-model"]');
      const summary = page.locator('.ai-features-page .ai-feature-demo[data-ai-demo="summary"]');
      await summary.locator('[data-ai-demo-step="suggested"]').click();
      assert.equal(await summary.locator(".ai-demo-decision").isVisible(), true);
      assert.equal(await summary.locator(".ai-demo-action").isVisible(), true);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
});

test("Manage model library from the AI features page comes back once the missing chat model is installed", { skip: noChatFixture }, async () => {
  await withService({}, async (service) => {
    const page = await openMainPage(service, browser);
    await page.click('[data-view-target="settings"]');
    await page.click('[data-settings-nav="ai-features"]');
    await page.click(".ai-features-page [data-ai-manage-library]");
    const row = page.locator('.model-library-row[data-model-id="qwen3.5-2b-q4km"]');
    await row.waitFor();
    // The model arrives (its files put in place), and the library's Download finds it installed.
    installChatModel(service.dataDir);
    await row.locator('[data-model-action="download"]').click();
    await page.waitForSelector('#settings-modal .ai-features-page[data-ai-kind="summary-model"]');
    assert.equal((await service.request("models.list", {})).find((model) => model.id === "qwen3.5-2b-q4km").status, "ready");
    assert.equal(await page.evaluate(() => MurlexModelLibrary.returnKind()), null);
    assert.deepEqual(page.errors, []);
  });
});

test("agent access while another service holds the data folder: the page says so, and nothing of that service is touched", async () => {
  // The other service: whoever holds the data folder's lock.
  let other;
  const prepare = (dir) => {
    other = new FolderLock(dir);
    assert.equal(other.acquire(), true);
    fs.mkdirSync(`${dir}/agent`, { mode: 0o700 });
    fs.writeFileSync(tokenPath(dir), "the other service's token\n", { mode: 0o600 });
  };
  try {
    await withService({ prepare }, async (service) => {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
      await page.click('[data-view-target="settings"]');
      await page.click("[data-settings-nav='agent-settings']");
      await page.waitForSelector("#settings-modal .agent-settings-page");
      assert.equal(await page.textContent(".agent-status"), "Service disabled");
      await page.click("[data-agent-enable]");
      await page.waitForFunction(() => document.querySelector(".agent-status")?.textContent === "Unavailable");
      assert.equal(await page.textContent(".agent-in-use"), "Another Murlex service is using this data folder; agents are served by that one.");
      const stored = await service.request("agent.settings.get", {});
      assert.equal(stored.enabled, true);
      assert.deepEqual(stored.status.code, "folder_in_use");
      assert.equal(fs.readFileSync(tokenPath(service.dataDir), "utf8"), "the other service's token\n");
      assert.deepEqual(page.errors, []);
    });
  } finally {
    if (other) other.release();
  }
});

test("local access turned off from its page closes the agents' socket and retires their token, worded", async () => {
  await withService({}, async (service) => {
    const dir = service.dataDir;
    const page = await openMainPage(service, browser, { storage: { "murlex-language": "en" } });
    await page.click('[data-view-target="settings"]');
    await page.click("[data-settings-nav='agent-settings']");
    await page.waitForSelector("#settings-modal .agent-settings-page");
    assert.equal(await page.locator("[data-agent-disable]").count(), 0, "nothing to turn off while off");
    await page.click("[data-agent-enable]");
    await page.waitForFunction(() => document.querySelector(".agent-status")?.textContent === "Ready");
    assert.equal(readAccess(dir), true);
    const oldToken = fs.readFileSync(tokenPath(dir), "utf8").trim();
    assert.equal((await agentCall(dir, oldToken, "status")).ok, true);
    // An agent connected at the moment access goes off.
    const connected = await new AgentClient(dir).connect();
    assert.equal((await connected.call("status")).running, true);

    assert.equal((await page.textContent(".agent-disable-note p")).trim(), "Local access is on. Turning it off disconnects agents and makes the access token they hold invalid.");
    await page.click("[data-agent-disable]");
    await page.waitForFunction(() => document.querySelector(".agent-status")?.textContent === "Service disabled");
    assert.equal(await page.locator("[data-agent-disable]").count(), 0);
    assert.equal(await page.locator("[data-agent-enable]").isVisible(), true);
    const stored = await service.request("agent.settings.get", {});
    assert.equal(stored.enabled, false);
    assert.equal(stored.status.ready, false);
    // The socket and the token are gone; the agent's open connection was closed, and what it
    // and a new agent read says local access is off and how to turn it on.
    assert.equal(fs.existsSync(socketPath(dir)), false);
    assert.equal(fs.existsSync(tokenPath(dir)), false);
    assert.equal(readAccess(dir), false);
    await assert.rejects(connected.call("status"), { message: ACCESS_OFF });
    assert.ok(["ENOENT", "ECONNREFUSED"].includes((await agentCall(dir, oldToken, "status")).refused));
    await assert.rejects(new AgentClient(dir).connect(), { message: ACCESS_OFF });

    // On again: a new token; the old one is refused with a reason.
    await page.click("[data-agent-enable]");
    await page.waitForFunction(() => document.querySelector(".agent-status")?.textContent === "Ready");
    const refused = await agentCall(dir, oldToken, "status");
    assert.deepEqual(refused.error, { code: "unauthorized", message: STALE_TOKEN });
    const newToken = fs.readFileSync(tokenPath(dir), "utf8").trim();
    assert.notEqual(newToken, oldToken);
    assert.equal((await agentCall(dir, newToken, "status")).ok, true);
    assert.deepEqual(page.errors, []);
  });
});
