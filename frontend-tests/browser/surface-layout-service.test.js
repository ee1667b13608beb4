// Menus, popovers and dialogs of the main window against the real control service, at 1200×800,
// pressed as a user presses them: a settings dialog opened after the export popup stands inside the
// window (the popup's place on the shared panel is not kept); the speaker menu covers what lies
// under it; "Start refinement" reads against its fill; and Escape closes the topmost of the
// transcript's menus, the refinement popover, find and replace and the phone's note review, giving
// the focus back to the control that opened it.
const test = require("node:test");
const assert = require("node:assert/strict");
const { launch } = require("../harness/browser");
const { startService, openMainPage } = require("../harness/real-service");
const { seedPressData, seedPhoneProposals, FULL, TRANSLATED } = require("../harness/press-views");
const { seedMeetings } = require("../../control/tests/meeting-fixtures");
const { pageFrames } = require("../harness/settle");
const { footerFit, searchTitleFit, transcriptRowSides, reachedAcross } = require("../harness/layout-measures");

const VIEWPORT = { width: 1200, height: 800 };
const PHONE_ENV = { MURLEX_MOBILE_PORT: "0", MURLEX_MOBILE_HOST: "127.0.0.1", MURLEX_MOBILE_DISCOVERY: "off" };

// Meetings whose texts test the layout: a title without a break point, a title whose lower-cased
// form is longer than itself ("İ"), and an Arabic transcript with one English row.
const LONG_TITLE = `Roadmap${"Q".repeat(160)}`;
const ARABIC = "layout-arabic";
const LAYOUT_MEETINGS = [
  { id: "layout-long", title: LONG_TITLE, created_at: Date.UTC(2026, 5, 3), segments: [{ id: "lg1", text: "Nothing else here." }] },
  { id: "layout-dotted", title: "İİstanbul planning", created_at: Date.UTC(2026, 5, 2), segments: [{ id: "dt1", text: "İzmir İİ planning notes" }] },
  { id: ARABIC, title: "Arabic review", created_at: Date.UTC(2026, 5, 1),
    segments: [{ id: "ar1", text: "مرحبا بالجميع، نبدأ الاجتماع الآن" }, { id: "ar2", text: "Thanks, let us start." }] },
];

// What the updater answers: nothing new, unless a case offers a version.
const updateAnswer = { value: { status: "none" } };

let browser;
let service;
let page;
test.before(async () => {
  browser = await launch();
  service = await startService({ env: PHONE_ENV, natives: { "update.check": () => updateAnswer.value }, prepare: (dataDir) => { seedPressData(dataDir); seedPhoneProposals(dataDir, 2); seedMeetings(dataDir, LAYOUT_MEETINGS); } });
  page = await openMainPage(service, browser, { viewport: VIEWPORT });
});
test.after(async () => {
  await service?.close();
  await browser?.close();
});

// A case that failed may leave a surface open over the page: the next case starts on a fresh load.
async function fresh() {
  const left = await page.evaluate(() => !document.getElementById("settings-modal")?.hidden || !document.getElementById("mobile-dialog")?.hidden
    || Boolean(document.querySelector("#correction-panel:not([hidden]), .speaker-menu")));
  if (!left) return;
  await page.reload();
  await page.waitForSelector("#startup-splash", { state: "detached", timeout: 30000 });
}

async function openMeeting(id) {
  // From the settings view, its navigation's back button shows the library again.
  if (await page.evaluate(() => activeView === "settings")) await page.click("[data-settings-nav-back]");
  await page.click(`.library-panel .meeting-row[data-meeting-id="${id}"] .meeting-row-heading`);
  await page.waitForFunction((meeting) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === meeting, id);
}

// Escape until nothing of the settings surface is shown (a page of the settings view stays).
async function closeSurface() {
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelector("#settings-modal").hidden || settingsSurface.mode === "page");
}

const openerIs = (selector) => page.evaluate((s) => document.activeElement.matches(s) || `${document.activeElement.tagName}.${document.activeElement.className}`, selector);

// The panel of the settings surface: inside the window, and every visible button in it reached at
// its centre (nothing of the page over it, not outside the window).
// A dialog stands whole in the window; a page of the settings view is as wide as its column and
// scrolls down, so its buttons below the window's bottom are reached by scrolling.
const panelFit = () => page.evaluate(() => {
  const panel = document.querySelector("#settings-modal:not([hidden]) .settings-modal-panel");
  if (!panel) return "no panel";
  const dialog = settingsSurface.mode === "dialog";
  const box = panel.getBoundingClientRect();
  const out = [];
  if (box.left < 0 || box.top < 0 || box.right > window.innerWidth + 0.5 || (dialog && box.bottom > window.innerHeight + 0.5)) {
    out.push(`${settingsSurface.mode} ${[box.left, box.top, box.right, box.bottom].map(Math.round).join(",")}`);
  }
  const scrolled = (node) => { for (let n = node.parentElement; n && n !== panel; n = n.parentElement) if (n.scrollHeight > n.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(n).overflowY)) return true; return false; };
  for (const button of panel.querySelectorAll("button")) {
    const r = button.getBoundingClientRect();
    if (!r.width || !r.height || scrolled(button)) continue; // rows of a scrolled list are reached by scrolling
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (!dialog && y >= window.innerHeight) continue;
    const hit = x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight ? document.elementFromPoint(x, y) : null;
    if (!hit || !button.contains(hit)) out.push(`${button.textContent.trim() || button.getAttribute("aria-label")} at ${Math.round(x)},${Math.round(y)}`);
  }
  return out;
});

// Settings surfaces opened by their own controls after the export popup was open.
const AFTER_EXPORT = [
  { name: "glossary dialog", kind: "glossary", open: async () => { await page.click("#open-glossary"); } },
  { name: "storage page", kind: "storage", open: async () => {
    await page.click("[data-view-target='settings']");
    await page.click("[data-settings-nav='storage']");
  } },
  { name: "device connection page", kind: "device-connection", open: async () => { await page.click("#mobile-nav"); } },
];

test("settings surfaces opened after the export popup stand inside the window", async () => {
  for (const surface of AFTER_EXPORT) {
    await openMeeting(FULL);
    await page.click("#detail-view [data-detail-export]");
    await page.waitForSelector("#settings-modal:not([hidden]) .export-hub [data-export-action='save']");
    assert.ok(await page.evaluate(() => document.querySelector("#settings-modal .settings-modal-panel").style.left !== ""), "the popup is placed at its button");
    await closeSurface();
    await surface.open();
    await page.waitForFunction((kind) => !document.querySelector("#settings-modal").hidden && settingsSurface.kind === kind
      && document.querySelector("#settings-modal .settings-modal-body").dataset.kind === kind, surface.kind);
    assert.deepEqual(await panelFit(), [], surface.name);
    assert.deepEqual(await page.evaluate(() => ["left", "top", "--surface-top"].map((p) => document.querySelector("#settings-modal .settings-modal-panel").style.getPropertyValue(p))),
      ["", "", ""], surface.name);
    await closeSurface();
  }
  assert.deepEqual(page.errors, []);
});

const opaque = (colour) => { const m = /rgba?\(([^)]+)\)/.exec(colour); const parts = m ? m[1].split(/[ ,/]+/).filter(Boolean) : []; return parts.length === 3 || (parts.length === 4 && Number(parts[3]) === 1); };

test("the speaker menu of a participant is opaque and covers what lies under it", async () => {
  await fresh();
  await openMeeting(FULL);
  await page.click("#detail-tab-summary");
  await page.click("#detail-view [data-participants-toggle]");
  await page.click("#detail-view .participants-popover [data-speaker-menu='spk0']");
  await page.waitForSelector(".speaker-menu [data-speaker-menu-action='filter']");
  const seen = await page.evaluate(() => {
    const menu = document.querySelector(".speaker-menu");
    const box = menu.getBoundingClientRect();
    const items = Array.from(menu.querySelectorAll("[data-speaker-menu-action]"));
    // What the menu stands over: the points of its own area that are not on an item.
    const gaps = [[box.left + 3, box.top + 2], [box.right - 3, box.bottom - 2]];
    return {
      background: getComputedStyle(menu).backgroundColor,
      items: items.map((item) => {
        const r = item.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return [item.textContent, Boolean(hit && item.contains(hit))];
      }),
      gaps: gaps.map(([x, y]) => Boolean(menu.contains(document.elementFromPoint(x, y)))),
      inside: box.left >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
    };
  });
  assert.ok(opaque(seen.background), `menu background ${seen.background}`);
  assert.deepEqual(seen.items, [["Show only this speaker", true], ["Rename speaker in this meeting", true]]);
  assert.deepEqual(seen.gaps, [true, true]);
  assert.equal(seen.inside, true);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".speaker-menu").count(), 0);
  assert.equal(await openerIs("[data-speaker-menu='spk0']"), true);
  await page.keyboard.press("Escape");
});

// Relative luminance contrast of the button's text against its own fill (or, when it has none,
// what is behind it).
const startContrast = () => page.evaluate(() => {
  const button = document.querySelector("#detail-view .detail-refine-menu:not([hidden]) [data-detail-refine-start]");
  const rgb = (text) => { const p = /rgba?\(([^)]+)\)/.exec(text)[1].split(/[ ,/]+/).filter(Boolean).map(Number); return { c: p.slice(0, 3), a: p.length > 3 ? p[3] : 1 }; };
  let fill = null;
  for (let node = button; node && !fill; node = node.parentElement) {
    const colour = rgb(getComputedStyle(node).backgroundColor);
    if (colour.a > 0) fill = colour.c;
  }
  fill = fill || [255, 255, 255];
  const ink = rgb(getComputedStyle(button).color).c;
  const lum = (c) => { const [r, g, b] = c.map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  const [hi, lo] = [lum(ink), lum(fill)].sort((a, b) => b - a);
  return { label: button.textContent.trim(), ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100 };
});

test("the refinement popover's start button reads against its fill", async () => {
  await fresh();
  for (const [meeting, label] of [[TRANSLATED, "Start refinement"], [FULL, "Re-refine"]]) {
    await openMeeting(meeting);
    await page.click("#detail-tab-transcript");
    await page.click("#detail-view [data-detail-refine-toggle]");
    const seen = await startContrast();
    assert.equal(seen.label, label);
    assert.ok(seen.ratio >= 3, `${label}: contrast ${seen.ratio}`);
    await page.keyboard.press("Escape");
  }
});

// Escape in each surface: it closes, and the focus is on the control that opened it.
const ESCAPES = [
  { name: "translate menu", meeting: FULL, tab: "#detail-tab-transcript", opener: "#detail-view [data-detail-translate-toggle]",
    open: async (o) => page.click(o), shown: "#detail-view .detail-translate-list:not([hidden])" },
  { name: "refinement popover, focus in its field", meeting: TRANSLATED, tab: "#detail-tab-transcript", opener: "#detail-view [data-detail-refine-toggle]",
    open: async (o) => { await page.click(o); await page.click("#detail-view .detail-refine-menu input[name='refine-speakers']"); },
    shown: "#detail-view .detail-refine-menu:not([hidden])" },
  { name: "re-refine popover", meeting: FULL, tab: "#detail-tab-transcript", opener: "#detail-view [data-detail-refine-toggle]",
    open: async (o) => page.click(o), shown: "#detail-view .detail-refine-menu:not([hidden])" },
  { name: "find and replace", meeting: FULL, tab: "#detail-tab-summary", opener: "#detail-view [data-correction-open='summary']",
    open: async (o) => { await page.click(o); await page.waitForSelector("#correction-panel:not([hidden]) input"); }, shown: "#correction-panel:not([hidden])" },
  { name: "phone note review", meeting: null, opener: "#mobile-notes-pending",
    open: async (o) => {
      await page.click(`${o}:not([hidden])`);
      await page.waitForFunction(() => mobileNoteReview.preview && document.querySelector("#mobile-dialog:not([hidden]) [data-mobile-note='accept']"));
      // It takes the focus when it opens.
      assert.equal(await page.evaluate(() => document.getElementById("mobile-dialog").contains(document.activeElement)), true, "the review has the focus");
    },
    shown: "#mobile-dialog:not([hidden])" },
];

test("Escape closes the topmost surface and gives the focus back to its opener", async () => {
  await fresh();
  for (const surface of ESCAPES) {
    if (surface.meeting) {
      await openMeeting(surface.meeting);
      await page.click(surface.tab);
    }
    await surface.open(surface.opener);
    assert.equal(await page.locator(surface.shown).count(), 1, `${surface.name} opened`);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(surface.shown).count(), 0, `${surface.name} closed`);
    assert.equal(await openerIs(surface.opener), true, `${surface.name}: focus`);
  }
  assert.deepEqual(page.errors, []);
});

test("Escape in the refinement popover's open select closes only the select, the next one the popover", async () => {
  await fresh();
  await openMeeting(TRANSLATED);
  await page.click("#detail-tab-transcript");
  await page.click("#detail-view [data-detail-refine-toggle]");
  await page.click("#detail-view .detail-refine-menu [data-flow-select-toggle]");
  const list = "#detail-view .detail-refine-menu .ui-select-list:not([hidden])";
  await page.waitForSelector(list);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(list).count(), 0);
  assert.equal(await page.locator("#detail-view .detail-refine-menu:not([hidden])").count(), 1);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#detail-view .detail-refine-menu:not([hidden])").count(), 0);
  assert.equal(await openerIs("#detail-view [data-detail-refine-toggle]"), true);
});

// The query is pasted (one input event, one search) after the field was emptied, which closes the
// previous results: what is waited for is this query's answer.
async function search(query) {
  await page.fill("#meeting-search", "");
  await page.waitForFunction(() => document.getElementById("search-results").hidden);
  await page.fill("#meeting-search", query);
  await page.waitForFunction((typed) => !document.getElementById("search-results").hidden
    && document.querySelector("#search-results .search-query")?.textContent === typed, query);
}

test("the search pop-up keeps a long title inside it and marks the typed words after an İ", async () => {
  await fresh();
  await search("roadmap");
  const long = await searchTitleFit(page);
  assert.deepEqual(long, { clipped: true, overflow: "ellipsis", inside: true, scrolls: false, tooltip: LONG_TITLE });
  // Lower-cased, each "İ" is two characters: the marks stay on the words typed.
  await search("planning");
  assert.deepEqual(await page.locator("#search-results mark").allTextContents(), ["planning", "planning"]);
  await search("İzmir");
  assert.deepEqual(await page.locator("#search-results .search-snippet mark").allTextContents(), ["İzmir"]);
  await page.fill("#meeting-search", "");
  assert.deepEqual(page.errors, []);
});

test("the cause tree stands beside the summary only", async () => {
  await fresh();
  await openMeeting(FULL);
  const seen = [];
  for (const tab of ["summary", "notes", "transcript", "summary"]) {
    await page.click(`#detail-tab-${tab}`);
    seen.push([tab, await page.evaluate(() => {
      const rail = document.querySelector("#detail-view .detail-cause-rail");
      return Boolean(rail) && rail.getBoundingClientRect().width > 0 && rail.textContent.includes("Cause analysis");
    })]);
  }
  assert.deepEqual(seen, [["summary", true], ["notes", false], ["transcript", false], ["summary", true]]);
  // Drawn again on the transcript (another meeting and back), it stays away.
  await page.click("#detail-tab-transcript");
  await openMeeting(TRANSLATED);
  await openMeeting(FULL);
  await page.click("#detail-tab-transcript");
  assert.equal(await page.locator("#detail-view .detail-cause-rail:visible").count(), 0);
});

test("an Arabic transcript row reads right to left, an English row beside it left to right", async () => {
  await fresh();
  await openMeeting(ARABIC);
  await page.click("#detail-tab-transcript");
  const rows = await transcriptRowSides(page);
  assert.deepEqual(rows, [{ direction: "rtl", timeRight: true, textAtRight: true }, { direction: "ltr", timeRight: false, textAtRight: false }]);
  assert.deepEqual(page.errors, []);
});

// Every visible control and text of the open popover, as "name right-edge" when it reaches past
// the popover or the window.
const popoverOverflow = (target) => target.evaluate(() => {
  const panel = document.querySelector("#settings-modal:not([hidden]) .settings-modal-panel");
  const box = panel.getBoundingClientRect();
  const out = [];
  if (box.left < 0 || box.right > window.innerWidth + 0.5 || box.top < 0 || box.bottom > window.innerHeight + 0.5) out.push(`panel ${Math.round(box.left)}–${Math.round(box.right)}`);
  for (const node of panel.querySelectorAll("select, button, input, label > span, p")) {
    const r = node.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    if (r.right > Math.min(box.right, window.innerWidth) + 0.5 || r.left < Math.max(box.left, 0) - 0.5) {
      out.push(`${node.tagName.toLowerCase()} "${(node.textContent || node.getAttribute("aria-label") || "").trim().slice(0, 16)}" ${Math.round(r.left)}–${Math.round(r.right)}`);
    }
  }
  return out;
});

test("the share popup stands inside the window in Chinese after its service form arrives", async () => {
  const zh = await openMainPage(service, browser, { viewport: VIEWPORT, storage: { "murlex-language": "zh" } });
  try {
    await zh.click(`.library-panel .meeting-row[data-meeting-id="${FULL}"] .meeting-row-heading`);
    await zh.waitForFunction((meeting) => activeView === "detail" && currentMeetingDetail && currentMeetingDetail.id === meeting, FULL);
    await zh.click("#detail-view [data-detail-share]");
    // The service's answer redraws the popup with the form that asks for its address.
    await zh.waitForSelector("#settings-modal:not([hidden]) .share-link [data-share-service='form'] [data-share-action='service-save']");
    // Size changes are seen by the next rendering step.
    await pageFrames(zh);
    assert.deepEqual(await popoverOverflow(zh), []);
    // Turning on the password adds its field: still inside.
    await zh.click("#settings-modal [data-share-protect]");
    await zh.waitForSelector("#settings-modal [data-share-password]");
    await pageFrames(zh);
    assert.deepEqual(await popoverOverflow(zh), []);
    assert.deepEqual(zh.errors, []);
  } finally {
    await zh.close();
  }
});

// The controls that open a popup: hovered, they say what they do (the page's tooltip, never the
// system's, which would stay over the popup); pressed, the tooltip goes and the popup is whole.
const OPENERS = [
  { name: "More actions", opener: `.library-panel .meeting-row[data-meeting-id="${TRANSLATED}"] .meeting-row-more`,
    popup: `.meeting-row-menu[data-meeting-menu-for]:not([hidden])`, close: (opener) => page.click(opener) },
  { name: "New workspace", opener: ".library-panel .workspace-new", popup: ".workspace-dialog", close: () => page.keyboard.press("Escape") },
];

test("a control's tooltip does not cover the popup it opens", async () => {
  await fresh();
  if (await page.evaluate(() => activeView === "settings")) await page.click("[data-settings-nav-back]");
  for (const control of OPENERS) {
    await page.hover(`.library-panel .meeting-row[data-meeting-id="${TRANSLATED}"] .meeting-row-heading`);
    await page.hover(control.opener);
    const hovered = await page.evaluate((sel) => ({
      title: document.querySelector(sel).getAttribute("title"),
      tip: document.querySelector(".page-tooltip:not([hidden])")?.textContent || "",
    }), control.opener);
    assert.deepEqual(hovered, { title: null, tip: control.name }, control.name);
    await page.click(control.opener);
    await page.waitForSelector(control.popup);
    const seen = await page.evaluate((sel) => {
      const popup = document.querySelector(sel);
      const tip = document.querySelector(".page-tooltip:not([hidden])");
      const covered = Array.from(popup.querySelectorAll("button, input")).filter((node) => {
        const r = node.getBoundingClientRect();
        if (!r.width || !r.height) return false;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !hit || !popup.contains(hit);
      }).map((node) => node.textContent.trim() || node.getAttribute("aria-label") || node.name);
      return { tip: Boolean(tip), covered };
    }, control.popup);
    assert.deepEqual(seen, { tip: false, covered: [] }, control.name);
    await control.close(control.opener);
    await page.waitForSelector(control.popup, { state: "hidden" });
  }
  assert.deepEqual(page.errors, []);
});

// The first run's footer on a 1200×800 window (steps 3, models, and 4, AI, hold the most).
test("the first run's footer is in view and whole on the models and AI steps", async () => {
  const first = await service.open(browser, { page: "/index.html?resetOnboarding=1", viewport: VIEWPORT, storage: { "murlex-language": "en" } });
  try {
    await first.click('[data-onboarding-action="language-next"]');
    await first.click('[data-onboarding-action="permissions-later"]');
    await first.waitForSelector('.onboarding-page.onboarding-active [data-onboarding-action="setup-later"]');
    assert.deepEqual(await footerFit(first), [], "models step");
    await first.click('[data-onboarding-action="setup-later"]');
    await first.waitForSelector('.onboarding-page.onboarding-active [data-onboarding-action="ai-configure"]');
    assert.deepEqual(await footerFit(first), [], "AI step");
    assert.deepEqual(first.errors, []);
  } finally {
    await first.close();
  }
});

test("the update notice never lies over the new-meeting form", async () => {
  updateAnswer.value = { status: "available", version: "9.9.0", releaseDate: new Date(Date.now() - 10 * 86400000).toISOString() };
  const other = await openMainPage(service, browser, { viewport: VIEWPORT, storage: { "murlex-language": "ru" } });
  try {
    await other.waitForSelector("#update-notice:not([hidden])");
    await other.click('.nav-item[data-view-target="prepare"][data-prepare-mode="record"]');
    const field = "#prepare-view [data-field='summary-template'] .ui-select-trigger";
    await other.waitForSelector(field);
    // Its trigger (at its centre and both ends) is what a press there reaches.
    const reached = await reachedAcross(other, field);
    assert.deepEqual(reached, [true, true, true]);
    assert.equal(await other.locator("#update-notice").isVisible(), false);
    // Back in the library, it is there again.
    await other.click("#all-meetings");
    await other.waitForSelector("#update-notice", { state: "visible" });
    assert.deepEqual(other.errors, []);
  } finally {
    updateAnswer.value = { status: "none" };
    await other.close();
  }
});
