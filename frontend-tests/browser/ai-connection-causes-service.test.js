// The AI connection test against the real control service and real local servers: a port where
// nothing listens and a TLS server with a self-signed certificate. The message names the cause in
// the interface language, followed by the service's own diagnosis.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const https = require("node:https");
const { execFileSync } = require("node:child_process");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { startFakeProvider } = require("../../control/tests/fake-provider");
const { until } = require("../harness/settle");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

// A loopback port that nothing listens on: taken from the system, then let go.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// An HTTPS server on loopback whose certificate nobody signed.
async function selfSignedServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "murlex-tls-"));
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "1",
    "-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")], { stdio: "ignore" });
  const server = https.createServer({ key: fs.readFileSync(path.join(dir, "key.pem")), cert: fs.readFileSync(path.join(dir, "cert.pem")) },
    (request, response) => { response.writeHead(200, { "Content-Type": "application/json" }); response.end("{}"); });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `https://127.0.0.1:${server.address().port}/v1`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => { fs.rmSync(dir, { recursive: true, force: true }); resolve(); }); }),
  };
}

async function testConnection(page, endpoint) {
  await page.click('[data-view-target="settings"]');
  await page.click('[data-settings-nav="ai-features"]');
  const form = page.locator("#settings-modal form[data-ai-form='summary-model']");
  await form.waitFor();
  await form.locator("[data-ai-service-type='online']").click();
  await form.locator("[data-ai-provider]").selectOption("custom-openai");
  await form.locator("[data-ai-model]").fill("local-llama");
  await form.locator("[data-ai-endpoint]").fill(endpoint);
  await form.locator("[data-ai-api-key]").fill("sk-test-0001");
  await form.locator("[data-ai-test]").click();
  const message = form.locator(".ai-form-message");
  await page.waitForFunction(() => {
    const node = document.querySelector("#settings-modal form[data-ai-form='summary-model'] .ai-form-message");
    return node && !node.hidden && node.textContent.trim() && !document.querySelector("[data-ai-test]").disabled;
  });
  return message.textContent();
}

test("a refused port and an untrusted certificate are named in the interface language, the service's words after", async () => {
  const port = await closedPort();
  const tls = await selfSignedServer();
  const service = await startService();
  try {
    const cases = [
      ["en", `http://127.0.0.1:${port}/v1`, /^The connection was refused: no service is running at that address\. · LLM request failed: .*ECONNREFUSED/],
      ["zh", `http://127.0.0.1:${port}/v1`, /^服务拒绝了连接：该地址上没有服务在运行。 · LLM request failed: .*ECONNREFUSED/],
      ["de", tls.url, /^Dem Zertifikat des Dienstes wird nicht vertraut\. · LLM request failed: .*self[- ]signed certificate/],
      ["en", tls.url, /^The service’s certificate is not trusted\. · LLM request failed: .*self[- ]signed certificate/],
    ];
    for (const [language, endpoint, expected] of cases) {
      const page = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      const text = await testConnection(page, endpoint);
      assert.match(text, expected, `${language} ${endpoint}`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
    // Nothing of the test was stored: the configuration is saved only by its own button.
    const stored = await service.request("summary.config.get", {});
    assert.ok(!stored || stored.provider !== "custom-openai", JSON.stringify(stored));
  } finally {
    await service.close();
    await tls.close();
  }
});

// A service that answers with an HTTP status: each is named by its own cause (only a 401 says the
// key was refused), in the interface language, the provider's words after; an address that must be
// https is said in words alone.
test("each status the service answers with is named by its cause, and an http address elsewhere by the https rule", async () => {
  const provider = await startFakeProvider();
  const service = await startService();
  try {
    const answer = (status, message) => ({ status, body: { error: { message } } });
    const cases = [
      ["en", answer(401, "Incorrect API key provided"), "The service refused the API key. · LLM request failed (401): Incorrect API key provided"],
      ["en", answer(403, "error code: 1010"), "The service refused this request: the API key may not have access to this model or service. · LLM request failed (403): error code: 1010"],
      ["en", answer(404, "The model `local-llama` does not exist"), "The service does not know this model or address. Check the model name and the API address. · LLM request failed (404): The model `local-llama` does not exist"],
      ["en", answer(429, "Rate limit reached"), "The service is limiting requests or the quota is used up. Try again later. · LLM request failed (429): Rate limit reached"],
      ["en", answer(503, "Overloaded"), "The service is having a problem of its own. Try again later. · LLM request failed (503): Overloaded"],
      ["zh", answer(403, "error code: 1010"), "服务拒绝了此请求：API 密钥可能无权使用此模型或服务。 · LLM request failed (403): error code: 1010"],
      ["zh", answer(429, "Rate limit reached"), "服务限制了请求频率或额度已用完，请稍后重试。 · LLM request failed (429): Rate limit reached"],
      ["ja", answer(404, "no such model"), "サービスがこのモデルまたはアドレスを認識できません。モデル名と API アドレスを確認してください。 · LLM request failed (404): no such model"],
    ];
    const pages = {};
    for (const [language, reply, expected] of cases) {
      if (!pages[language]) pages[language] = await openMainPage(service, browser, { storage: { "murlex-language": language } });
      const page = pages[language];
      const asked = provider.requests.length;
      provider.reply(reply);
      const text = await testConnection(page, `${provider.url}/v1`);
      assert.equal(text, expected, `${language} ${reply.status}`);
      assert.equal(provider.requests.length, asked + 1, "the service was asked once");
    }
    // An address that is not https (and not on this computer) is refused before anything is sent.
    for (const [language, expected] of [["en", "The API address must start with https:// (only addresses on this computer may use http://)."], ["zh", "API 地址必须以 https:// 开头（仅本机地址可使用 http://）。"]]) {
      const asked = provider.requests.length;
      const text = await testConnection(pages[language], "http://models.example.com/v1");
      assert.equal(text, expected, language);
      assert.equal(provider.requests.length, asked);
    }
    for (const page of Object.values(pages)) {
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await service.close();
    await provider.close();
  }
});

test("the custom service form: typing survives a redraw, a new address sets the saved key aside and says so, an edit clears the last message", async () => {
  const port = await closedPort();
  const service = await startService();
  const stored = async () => (await service.request("summary.config.get", {}))?.providers?.["custom-openai"] || null;
  const address = (path) => `http://127.0.0.1:${port}/${path}`;
  try {
    const page = await openMainPage(service, browser);
    await page.click('[data-view-target="settings"]');
    await page.click('[data-settings-nav="ai-features"]');
    const form = page.locator("#settings-modal form[data-ai-form='summary-model']");
    await form.waitFor();
    await form.locator("[data-ai-service-type='online']").click();
    await form.locator("[data-ai-provider]").selectOption("custom-openai");
    const endpoint = form.locator("[data-ai-endpoint]");
    const key = form.locator("[data-ai-api-key]");
    const note = form.locator("[data-ai-key-note]");
    const message = form.locator(".ai-form-message");
    const others = () => form.locator("input[name]:not([data-ai-endpoint]):not([type='hidden'])").evaluateAll((nodes) => nodes.map((node) => `${node.name}=${node.value}`));
    const before = await others();

    // Key by key, with the form drawn again halfway (as a late answer of the service draws it):
    // every key lands in the field typed in, and the others keep what they held.
    await endpoint.click();
    await page.keyboard.type("http://127.0.0.1:");
    await page.evaluate(() => renderOpenModal());
    await page.keyboard.type(`${port}/v1`);
    assert.equal(await endpoint.inputValue(), address("v1"));
    assert.deepEqual(await others(), before);

    await form.locator("[data-ai-model]").fill("local-llama");
    await key.fill("sk-first-0001");
    await form.locator("button[type='submit']").click();
    await until(async () => (await stored())?.endpoint === address("v1"), "the connection saved");
    const first = await stored();
    assert.ok(first.keyReference, "a key is stored with it");

    // A failed test leaves its message; the next edit takes it away.
    await form.locator("[data-ai-test]").click();
    await page.waitForFunction(() => !document.querySelector("#settings-modal .ai-form-message").hidden && !document.querySelector("[data-ai-test]").disabled);
    await endpoint.fill(address("v2"));
    assert.equal(await message.isHidden(), true, "the last message is gone");
    // The saved key is not sent to another address: the field is empty, required, and says why.
    assert.deepEqual([await key.inputValue(), await key.getAttribute("placeholder"), await key.evaluate((node) => node.required), await note.isVisible()], ["", "", true, true]);
    assert.equal((await note.textContent()).trim(), "The saved API key is only used with the previous request URL. Enter the key for the new URL.");
    // Back at its address, it is the saved key again.
    await endpoint.fill(address("v1"));
    assert.deepEqual([await key.getAttribute("placeholder"), await note.isVisible()], ["•".repeat(first.keyLength || 8), false]);

    // Saving at the new address without a key is refused; nothing changes in the store.
    await endpoint.fill(address("v2"));
    await form.locator("button[type='submit']").click();
    await page.waitForFunction(() => !document.querySelector("#settings-modal .ai-form-message").hidden);
    assert.equal((await message.textContent()).trim(), "Enter the API key.");
    assert.deepEqual(await stored(), first);

    // A key typed for the new address stays when the address is corrected after it.
    await key.fill("sk-second-0002");
    await endpoint.fill(address("v3"));
    assert.deepEqual([await key.inputValue(), await note.isVisible()], ["sk-second-0002", false]);
    await form.locator("button[type='submit']").click();
    await until(async () => (await stored())?.endpoint === address("v3"), "the new address saved");
    const second = await stored();
    assert.ok(second.keyReference && second.keyReference !== first.keyReference, "a new key is stored for it");
    assert.equal(second.keyLength, "sk-second-0002".length);
    assert.deepEqual(page.errors, []);
  } finally {
    await service.close();
  }
});
