// Phone recordings on the page over the fake host: a phone meeting in the status is taken over into
// the live view, whose clock is the phone's sample count; the status card and the live label follow
// the session (phone disconnected and back, stop requested, the service's error as text); the prepare page
// gets the connected phones from every status.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { scaled } = require("../../control/tests/test-time");

let browser;
test.before(async () => { browser = await launch(); });
test.after(async () => { await browser.close(); });

const PHONE = { id: "d1", name: "<i>Pixel</i>", connected: true, recordingCount: 1, captureReady: true };
const SESSION = { id: "m1", owner: "d1", state: "recording", ended: false, finished: false, stopRequested: false, desktopCapture: true, samples: 480000, error: null };
const MEETING = { id: "m1", title: "Stand-up", status: "recording", tags: ["手机录音", "手机麦克风"], segments: [], speakers: [], notes: "" };
const status = (devices, sessions) => ({ result: { enabled: true, name: "Desk", devices, sessions } });

async function start(fixtures) {
  const page = await browser.open({ fixtures: { "mobile.status": status([], []), ...fixtures } });
  await page.waitForFunction(() => typeof appActions === "object" && typeof renderMobileCapture === "function");
  await page.evaluate(() => {
    const update = window.updateCapturePhones;
    window.__phones = [];
    window.updateCapturePhones = (devices) => { window.__phones.push(devices); return update(devices); };
    window.__fakeShell.push("startup.ready", {});
  });
  return page;
}

const setStatus = (page, devices, sessions) => page.evaluate((fixture) => window.__fakeShell.setFixture("mobile.status", fixture), status(devices, sessions));
const text = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);

test("a streaming phone meeting is taken over; the live view keeps the phone's time and state", async () => {
  const page = await start({ "meeting.get": { result: MEETING } });
  await setStatus(page, [PHONE], [SESSION]);
  await page.waitForFunction(() => window.murlexClient && window.murlexClient.state.meeting && window.murlexClient.state.meeting.id === "m1", null, { timeout: scaled(8000) });
  await page.waitForFunction(() => document.querySelector(".live-timer")?.textContent === "00:00:30", null, { timeout: scaled(8000) });
  assert.equal(await text(page, "#mobile-nav .mobile-nav-status"), "手机录音中");
  assert.equal(await page.getAttribute("#mobile-nav", "title"), "设备连接 · 手机录音中 · <i>Pixel</i>");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#mobile-nav i").length), 0);
  assert.equal(await page.evaluate(() => document.querySelector(".pause-button").disabled), false);
  assert.deepEqual(await page.evaluate(() => window.__phones.at(-1)), [{ id: "d1", name: "<i>Pixel</i>", captureReady: true }]);

  // Paused, then stop requested: the pause button and the transcript follow the session.
  await setStatus(page, [PHONE], [{ ...SESSION, state: "paused", samples: 496000 }]);
  await page.waitForFunction(() => document.querySelector(".live-timer")?.textContent === "00:00:31", null, { timeout: scaled(8000) });
  assert.equal(await page.getAttribute(".pause-button", "data-paused"), "true");
  assert.equal(await text(page, ".live-badge"), "手机已暂停");
  await setStatus(page, [PHONE], [{ ...SESSION, stopRequested: true }]);
  await page.waitForFunction(() => document.querySelector(".live-transcript")?.classList.contains("is-finishing"), null, { timeout: scaled(8000) });
  assert.equal(await page.evaluate(() => document.querySelector(".pause-button").disabled), true);

  // The phone went away: the card and the live label say so; the service's error replaces the label.
  await setStatus(page, [{ ...PHONE, connected: false }], [SESSION]);
  await page.waitForFunction(() => document.querySelector("#mobile-nav .mobile-nav-status")?.textContent === "连接中断 · 等待补传", null, { timeout: scaled(8000) });
  assert.equal(await text(page, ".live-badge"), "连接中断 · 等待补传");
  assert.deepEqual(await page.evaluate(() => window.__phones.at(-1)), []);
  // Back again (it syncs what it missed): the card and the live label say it records.
  await setStatus(page, [PHONE], [{ ...SESSION, samples: 960000 }]);
  await page.waitForFunction(() => document.querySelector("#mobile-nav .mobile-nav-status")?.textContent === "手机录音中", null, { timeout: scaled(8000) });
  assert.equal(await text(page, ".live-badge"), "手机录音中");
  assert.equal(await text(page, ".live-timer"), "00:01:00");
  await setStatus(page, [PHONE], [{ ...SESSION, ended: true, state: "interrupted", error: "error.phone.stream_lost" }]);
  await page.waitForFunction(() => document.querySelector("#mobile-nav .mobile-nav-status")?.textContent === "电脑处理中", null, { timeout: scaled(8000) });
  assert.equal(await text(page, ".live-badge"), "手机音频中断，已保存收到的录音。");
  assert.match(await page.getAttribute("#mobile-nav", "title"), / · 手机音频中断，已保存收到的录音。$/);
  await page.close();
});

test("a phone meeting that is not recording is not taken over; a finished session leaves the card alone", async () => {
  const page = await start({ "meeting.get": { result: { ...MEETING, status: "recorded" } } });
  await setStatus(page, [PHONE], [{ ...SESSION, state: "starting", desktopCapture: false }]);
  await page.waitForFunction(() => document.querySelector("#mobile-nav .mobile-nav-status")?.textContent === "等待手机开始录音", null, { timeout: scaled(8000) });
  await page.waitForFunction(() => window.__fakeShell.requests.some((r) => r.channel === "meeting.get"), null, { timeout: scaled(8000) });
  assert.equal(await page.evaluate(() => window.murlexClient.state.meeting), null);
  await setStatus(page, [PHONE], [{ ...SESSION, ended: true, finished: true, state: "stopped" }]);
  await page.waitForFunction(() => document.querySelector("#mobile-nav .mobile-nav-status")?.textContent === "已连接", null, { timeout: scaled(8000) });
  await page.close();
});
