// The "AI features" settings in headless Chromium over the fake host: provider switching keeps each
// provider's entry, key references and the masked key, binding a key to its address, validation,
// the connection test, and a key that never stays in the page after saving.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const STORED_REF = "summary-11111111-2222-4333-8444-555555555555";
const TYPED_KEY = "sk-typed-secret-0042";
const controlError = (code, detail) => ({ result: { __murlex_error: { code, detail } } });
const chatModel = (id, name, status) => ({ id, name, kind: "llama-chat", stages: ["summary"], retired: false, status, size_bytes: 1280835840, quality: 1, speed: 3 });
const CATALOG = [chatModel("qwen3.5-2b-q4km", "Qwen3.5 2B", "not_installed"), chatModel("qwen3.5-4b-q4_k_m", "Qwen3.5 4B", "not_installed")];

async function openAiFeatures(fixtures = {}, storage = {}) {
  const page = await browser.open({ storage, fixtures: {
    "summary.config.get": { result: { version: 2, enabled: true, provider: "openai", providers: { openai: { model: "gpt-5-mini", keyReference: STORED_REF, keyLength: 12 } } } },
    "models.list": { result: CATALOG },
    ...fixtures,
  } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof appActions.showToast === "function");
  await page.evaluate(() => window.__fakeShell.push("startup.ready", {}));
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 5000 });
  await page.waitForFunction(() => aiConfigState.summary.provider === "openai");
  await page.click(".window-actions [data-view-target='settings']");
  await page.click("[data-settings-nav='ai-features']");
  await page.waitForSelector("#settings-modal .ai-features-page form[data-ai-form='summary-model']");
  return page;
}

const requestsOf = (page, channel) => page.evaluate((name) => window.__fakeShell.requests.filter((r) => r.channel === name).map((r) => r.payload), channel);
const formMessage = (page) => page.evaluate(() => {
  const node = document.querySelector("#settings-modal .ai-form-message");
  return node && !node.hidden ? node.textContent : "";
});

test("providers keep their own entries; a stored key shows only as its length and stays bound to its reference", async () => {
  const legacy = JSON.stringify({ provider: "openai", apiKey: "sk-legacy-in-storage" });
  const page = await openAiFeatures({ "summary.config.save": { result: { version: 2, enabled: true, provider: "openai", providers: { openai: { model: "gpt-5-mini", keyReference: STORED_REF, keyLength: 12 } } } } },
    { "murlex-summary-config": legacy });
  assert.equal(await page.evaluate(() => window.localStorage.getItem("murlex-summary-config")), null, "the old configuration with its key is gone after the first load");
  const view = () => page.evaluate(() => {
    const form = document.querySelector("form[data-ai-form='summary-model']");
    const provider = form.querySelector("[name='provider']").value;
    const key = form.querySelector("[data-ai-api-key]");
    return {
      title: document.getElementById("settings-modal-title").textContent,
      tabs: Array.from(document.querySelectorAll("[data-ai-tab]"), (tab) => tab.textContent),
      online: form.querySelector("[data-ai-service-type='online']").getAttribute("aria-checked") === "true",
      provider,
      model: form.querySelector("[data-ai-model]").value,
      keyValue: key.value,
      keyPlaceholder: key.placeholder,
      keyRequired: key.required,
      badge: form.querySelector(".settings-save-badge")?.textContent,
    };
  });
  assert.deepEqual(await view(), { title: "AI 功能", tabs: ["会议纪要", "AI 笔记"], online: true, provider: "openai", model: "gpt-5-mini", keyValue: "", keyPlaceholder: "••••••••••••", keyRequired: false, badge: "已保存" });

  await page.selectOption("[data-ai-provider]", "claude");
  assert.deepEqual(await view().then((v) => [v.provider, v.model, v.keyPlaceholder, v.keyRequired]), ["claude", "claude-sonnet-4-6", "", true]);
  await page.fill("[data-ai-model]", "claude-opus-x");
  await page.selectOption("[data-ai-provider]", "openai");
  assert.deepEqual(await view().then((v) => [v.model, v.keyPlaceholder]), ["gpt-5-mini", "••••••••••••"]);
  await page.selectOption("[data-ai-provider]", "claude");
  assert.equal((await view()).model, "claude-opus-x", "the Claude model typed before is still there");
  await page.selectOption("[data-ai-provider]", "openai");

  // Saving the same provider without typing a key keeps the stored reference and sends no key.
  await page.click("form[data-ai-form='summary-model'] button[type='submit']");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "summary.config.save"));
  const [saved] = await requestsOf(page, "summary.config.save");
  assert.equal(saved.provider, "openai");
  assert.deepEqual(saved.providers.openai, { model: "gpt-5-mini", keyReference: STORED_REF, keyLength: 12 });
  assert.equal("apiKey" in saved, false);
  assert.equal(saved.providers.claude, undefined, "other providers' unsaved edits are not stored");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a custom service: validation, a typed key travels once with a fresh reference and leaves the page; a new address needs the key again", async () => {
  const page = await openAiFeatures();
  await page.evaluate(() => {
    window.__fakeShell.setFixture("summary.config.save", { result: null });
  });
  await page.selectOption("[data-ai-provider]", "custom-openai");
  const submit = () => page.click("form[data-ai-form='summary-model'] button[type='submit']");

  await submit();
  assert.equal(await formMessage(page), "请先选择或输入纪要模型。");
  await page.fill("[data-ai-model]", "local-llama");
  await submit();
  assert.equal(await formMessage(page), "请输入请求地址。");
  await page.fill("[data-ai-endpoint]", "https://llm.example.com/v1");
  await submit();
  assert.equal(await formMessage(page), "请输入 API 密钥。");
  assert.equal((await requestsOf(page, "summary.config.save")).length, 0, "nothing saved while invalid");

  await page.fill("[data-ai-api-key]", TYPED_KEY);
  // The page echoes what it saved when the service answers without a record.
  await submit();
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "summary.config.save"));
  const [saved] = await requestsOf(page, "summary.config.save");
  assert.equal(saved.apiKey, TYPED_KEY);
  const entry = saved.providers["custom-openai"];
  assert.match(entry.keyReference, /^summary-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual({ ...entry, keyReference: "x" }, { model: "local-llama", endpoint: "https://llm.example.com/v1", keyReference: "x", keyLength: TYPED_KEY.length });
  assert.deepEqual(saved.providers.openai, { model: "gpt-5-mini", keyReference: STORED_REF, keyLength: 12 });

  await page.waitForFunction(() => document.querySelector("form[data-ai-form='summary-model'] .settings-save-badge")?.dataset.state === "saved");
  const leftovers = await page.evaluate((key) => ({
    inDom: document.documentElement.outerHTML.includes(key),
    inFields: Array.from(document.querySelectorAll("input"), (input) => input.value).includes(key),
    inState: JSON.stringify(aiConfigState).includes(key),
    inStorage: JSON.stringify(Object.entries(window.localStorage)).includes(key),
  }), TYPED_KEY);
  assert.deepEqual(leftovers, { inDom: false, inFields: false, inState: false, inStorage: false });
  assert.equal(await page.getAttribute("[data-ai-api-key]", "placeholder"), "•".repeat(TYPED_KEY.length));

  // The stored key belongs to the address it was given for.
  await page.fill("[data-ai-endpoint]", "https://other.example.com/v1");
  assert.deepEqual(await page.evaluate(() => { const key = document.querySelector("[data-ai-api-key]"); return [key.value, key.placeholder, key.required]; }), ["", "", true]);
  await submit();
  assert.equal(await formMessage(page), "请输入 API 密钥。");
  assert.equal((await requestsOf(page, "summary.config.save")).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the connection test answers its time; a refusal shows the provider's text as text", async () => {
  const page = await openAiFeatures({
    "summary.test": [
      { result: { elapsed_ms: 1234 } },
      controlError("error.summary.authentication", "LLM request failed (401): <img src=x onerror=\"window.__pwned=1\">bad key"),
    ],
  });
  await page.fill("[data-ai-api-key]", TYPED_KEY);
  await page.click("[data-ai-test]");
  await page.waitForFunction(() => document.querySelector(".ai-form-message")?.textContent.startsWith("连接成功"));
  assert.equal(await formMessage(page), "连接成功 · 1.2s");
  const [sent] = await requestsOf(page, "summary.test");
  assert.deepEqual({ ...sent, key_reference: sent.key_reference.replace(/-[0-9a-f-]{36}$/, "-*") },
    { provider: "openai", endpoint: "https://api.openai.com/v1/chat/completions", model: "gpt-5-mini", format: "openai", key_reference: "summary-*", apiKey: TYPED_KEY });
  assert.equal((await requestsOf(page, "summary.config.save")).length, 0, "a test saves nothing");

  await page.click("[data-ai-test]");
  await page.waitForFunction(() => document.querySelector(".ai-form-message")?.textContent.includes("LLM request failed"));
  assert.equal(await formMessage(page), "服务拒绝了 API 密钥。 · LLM request failed (401): <img src=x onerror=\"window.__pwned=1\">bad key");
  assert.equal(await page.evaluate(() => document.querySelector(".ai-form-message img")), null);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.close();
});

test("the local model: not installed blocks saving and offers the download; AI notes need the fields only while on", async () => {
  const page = await openAiFeatures();
  await page.click("[data-ai-service-type='local']");
  await page.waitForSelector("[data-ai-local-model]");
  const state = await page.evaluate(() => ({
    options: Array.from(document.querySelectorAll("[data-ai-local-model] option"), (option) => option.textContent),
    download: document.querySelector("[data-ai-download]").textContent,
    submitDisabled: document.querySelector("form[data-ai-form='summary-model'] button[type='submit']").disabled,
    privacy: document.querySelector(".ai-privacy-line").textContent,
    test: Boolean(document.querySelector("[data-ai-test]")),
  }));
  assert.deepEqual(state, { options: ["Qwen3.5 2B · 推荐", "Qwen3.5 4B"], download: "下载 · 1.19 GiB", submitDisabled: true, privacy: "本地模型在此设备上运行。", test: false });

  await page.click("[data-ai-tab='ai-assist']");
  await page.waitForSelector("form[data-ai-form='ai-assist']");
  const notes = () => page.evaluate(() => {
    const form = document.querySelector("form[data-ai-form='ai-assist']");
    return { enabled: form.querySelector("[data-ai-enabled]").checked, submitDisabled: form.querySelector("button[type='submit']").disabled, level: form.querySelector("[data-ai-proactivity][aria-checked='true']").dataset.aiProactivity };
  });
  assert.deepEqual(await notes(), { enabled: false, submitDisabled: false, level: "assist" });
  await page.check("[data-ai-enabled]");
  await page.waitForFunction(() => document.querySelector("form[data-ai-form='ai-assist'] button[type='submit']").disabled === true);
  await page.uncheck("[data-ai-enabled]");
  await page.click("[data-ai-proactivity='auto']");
  await page.evaluate(() => window.__fakeShell.setFixture("ai-assist.config.save", { result: null }));
  await page.click("form[data-ai-form='ai-assist'] button[type='submit']");
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "ai-assist.config.save"));
  const [saved] = await requestsOf(page, "ai-assist.config.save");
  assert.deepEqual(saved, { version: 2, enabled: false, proactivity: "auto", provider: "built-in", providers: {} });
  assert.deepEqual(page.errors, []);
  await page.close();
});
