// Updates and release notes: the installed version, background checks with a reminder the user can
// delay, installing with download progress (the host's updater does the work through the control
// service), and the release notes shown once after each upgrade.

const UPDATE_DAY = 86400000;
const updateDelays = [0, 1, 3, 7, 14, 30];
const UPDATE_RETRY_START = 3600000;
const UPDATE_RETRY_MAX = 6 * 3600000;
// Where the release links point (the project's repository address).
const UPDATE_REPOSITORY = "https://github.com/murlex/murlex";

let updateAvailable = false;
let updateVersion = "";
let updateBusy = "";
let updateDownloadProgress = null;
let updateStatus = "";
let updateRetryDelay = UPDATE_RETRY_START;
let nextUpdateCheckAt = 0;
let installedAppVersion = "—";
let updateCheckTimer = null;
let updateNoticeTimer = null;
let updatePolicy = loadUpdatePolicy();
let whatsNewShown = false;
let whatsNewAllowed = false;
let whatsNewRetryTimer = null;

// ---- texts ----

function updateText(name, version = "") {
  const keys = {
    delay: "更新提醒延迟",
    delayHint: "版本发布后等待所选天数，再自动提醒更新。",
    immediate: "无",
    unsupported: "请从发布页面获取此版本的更新。",
    restart: "下载完成后 Murlex 将重新启动。",
    title: "软件更新",
    action: "检查更新",
    checking: "正在检查…",
    available: "{version} 版本可用",
    update: "更新到 {version}",
    updating: "正在更新…",
    downloading: "正在下载",
    current: "已是最新版本",
  };
  return t(keys[name]).replace("{version}", version);
}

function whatsNewText(name) {
  const keys = {
    title: "新功能", view: "查看更新日志", what: "新增", improved: "改进", fixed: "修复",
    security: "安全", changes: "其他", current: "当前版本", empty: "暂无更新日志",
    contributors: "新贡献者", fullChangelog: "完整更新日志",
  };
  return t(keys[name]);
}

// ---- policy and versions ----

function loadUpdatePolicy() {
  const empty = { delayDays: 0, releasedAt: 0, offeredVersion: "", lastCheck: 0, dismissedVersion: "" };
  const stored = storageGetJson(storageKeys.updatePolicy, null);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return empty;
  const number = (value) => (Number.isFinite(value) && value >= 0 ? value : 0);
  const text = (value) => (typeof value === "string" ? value : "");
  return {
    delayDays: updateDelays.includes(stored.delayDays) ? stored.delayDays : 0,
    releasedAt: number(stored.releasedAt),
    offeredVersion: text(stored.offeredVersion),
    lastCheck: number(stored.lastCheck),
    dismissedVersion: text(stored.dismissedVersion),
  };
}

function persistUpdatePolicy() {
  // A failed write keeps the policy in memory for this session.
  storageSet(storageKeys.updatePolicy, JSON.stringify(updatePolicy));
}

function compareVersions(a, b) {
  const parts = (value) => String(value || "").split(".").map((part) => {
    const number = /^\d+$/.test(part.trim()) ? Number(part.trim()) : 0;
    return Number.isFinite(number) ? number : 0;
  });
  const left = parts(a);
  const right = parts(b);
  const length = Math.max(left.length, right.length);
  for (let index = 0; index < length; index += 1) {
    const difference = (left[index] || 0) - (right[index] || 0);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

function updateBridge() {
  return typeof window.murlex === "object" && window.murlex && window.murlex.update ? window.murlex.update : null;
}

// ---- installed version ----

async function loadInstalledAppVersion() {
  let version = "";
  try {
    if (window.murlex && window.murlex.appInfo && typeof window.murlex.appInfo.version === "function") {
      const answer = await window.murlex.appInfo.version();
      version = typeof answer === "string" ? answer.trim() : "";
    }
  } catch (_) {
    version = "";
  }
  if (!version) {
    try {
      const response = await fetch("../package.json");
      if (response.ok) {
        const manifest = await response.json();
        if (manifest && typeof manifest.version === "string") version = manifest.version.trim();
      }
    } catch (_) {
      version = "";
    }
  }
  if (version) applyInstalledVersion(version);
  return installedAppVersion;
}

function applyInstalledVersion(version) {
  installedAppVersion = version;
  for (const element of document.querySelectorAll("#app-version, .status-version")) element.textContent = `v${version}`;
  renderUpdateButton();
  maybeShowWhatsNew();
}

// ---- checks ----

function scheduleUpdateCheck(delay) {
  clearTimeout(updateCheckTimer);
  const wait = Math.max(0, delay);
  nextUpdateCheckAt = Date.now() + wait;
  updateCheckTimer = setTimeout(() => {
    updateCheckTimer = null;
    nextUpdateCheckAt = 0;
    checkForUpdates({ silent: true });
  }, wait);
}

function startAutomaticUpdateChecks() {
  if (!updateBridge()) return;
  const now = Date.now();
  const delay = updatePolicy.offeredVersion
    ? 1000
    : Math.min(UPDATE_DAY, Math.max(0, updatePolicy.lastCheck + UPDATE_DAY - now));
  scheduleUpdateCheck(Math.max(1000, delay));
}

async function checkForUpdates({ silent = false } = {}) {
  const bridge = updateBridge();
  if (!bridge || typeof bridge.check !== "function" || updateBusy) return;
  clearTimeout(updateCheckTimer);
  updateCheckTimer = null;
  nextUpdateCheckAt = 0;
  updateBusy = "check";
  renderUpdateViews();
  try {
    const answer = (await bridge.check({})) || {};
    const status = typeof answer.status === "string" ? answer.status : "";
    const unsupported = status === "unsupported";
    updateStatus = silent && unsupported ? "" : status;
    updateAvailable = status === "available" && typeof answer.version === "string" && answer.version !== "";
    const offered = updateAvailable ? answer.version : "";
    updateVersion = offered;
    if (offered !== updatePolicy.offeredVersion || !updatePolicy.releasedAt) {
      const now = Date.now();
      const released = Date.parse(answer.releaseDate || "");
      updatePolicy.releasedAt = Number.isFinite(released) ? Math.min(now, released) : now;
      updatePolicy.offeredVersion = offered;
    }
    if (!unsupported) updatePolicy.lastCheck = Date.now();
    persistUpdatePolicy();
    updateRetryDelay = UPDATE_RETRY_START;
    if (!unsupported) scheduleUpdateCheck(UPDATE_DAY);
  } catch (error) {
    if (!silent) presentToast(userFacingError(error), null, "error");
    scheduleUpdateCheck(updateRetryDelay);
    updateRetryDelay = Math.min(updateRetryDelay * 2, UPDATE_RETRY_MAX);
  } finally {
    updateBusy = "";
    renderUpdateViews();
  }
}

window.addEventListener("focus", () => {
  if (nextUpdateCheckAt && Date.now() >= nextUpdateCheckAt) checkForUpdates({ silent: true });
});

async function runUpdateAction() {
  const bridge = updateBridge();
  if (!bridge || typeof bridge.install !== "function" || !updateAvailable || updateBusy) return;
  updateBusy = "install";
  updateDownloadProgress = null;
  renderUpdateViews();
  try {
    await bridge.install({});
  } catch (error) {
    // The control error's code is what the user reads (the updater's own text, such as an HTTP
    // status of the download, is its diagnosis, not a message).
    presentToast(userFacingError(error), null, "error");
  } finally {
    updateBusy = "";
    updateDownloadProgress = null;
    renderUpdateViews();
    scheduleUpdateCheck(UPDATE_DAY);
  }
}

function onUpdateDownloadProgress(payload) {
  if (!payload || typeof payload !== "object") return;
  updateDownloadProgress = {
    percent: Math.max(0, Math.min(100, Number(payload.percent) || 0)),
    transferred: Number(payload.transferred) || 0,
    total: Number.isFinite(Number(payload.total)) && payload.total !== null ? Number(payload.total) : null,
  };
  renderUpdateButton();
  renderUpdateNotice();
  renderOpenAboutPage();
}

// ---- rendering ----

function updateReleaseLink(version) {
  return version ? `${UPDATE_REPOSITORY}/releases/tag/v${encodeURIComponent(version)}` : `${UPDATE_REPOSITORY}/releases/latest`;
}

function updateProgressPercent() {
  return updateDownloadProgress ? Math.round(updateDownloadProgress.percent) : 0;
}

function installButtonText() {
  if (updateDownloadProgress && updateBusy === "install") return `${updateText("downloading")} ${updateProgressPercent()}%`;
  if (updateBusy === "install") return updateText("updating");
  return updateText("update", updateVersion);
}

function updateNoticeBlocked() {
  if (document.getElementById("startup-splash")) return true;
  if (document.querySelector(".onboarding-page:not([hidden]), dialog[open]")) return true;
  const surface = document.getElementById("settings-modal");
  if (surface && !surface.hidden && !surface.classList.contains("is-page")) return true;
  return Array.from(document.querySelectorAll(".modal-backdrop:not([hidden])")).some((node) => node.id !== "settings-modal");
}

function updateNoticeElement() {
  let notice = document.getElementById("update-notice");
  if (notice) return notice;
  notice = document.createElement("aside");
  notice.id = "update-notice";
  notice.className = "update-notice";
  notice.hidden = true;
  notice.setAttribute("role", "status");
  notice.addEventListener("click", (event) => {
    if (event.target.closest("[data-update-close]")) {
      updatePolicy.dismissedVersion = updatePolicy.offeredVersion;
      persistUpdatePolicy();
      renderUpdateNotice();
    } else if (event.target.closest("[data-update-install]")) {
      runUpdateAction();
    }
  });
  document.body.append(notice);
  return notice;
}

// A notice that is due while a dialog, the splash or a first-run page is up waits for it to go:
// it is shown as soon as nothing blocks it any more.
let updateNoticeWatcher = null;
function holdUpdateNotice() {
  if (updateNoticeWatcher || typeof MutationObserver !== "function" || !document.body) return;
  updateNoticeWatcher = new MutationObserver(() => {
    if (updateNoticeBlocked()) return;
    updateNoticeWatcher.disconnect();
    updateNoticeWatcher = null;
    renderUpdateNotice();
  });
  updateNoticeWatcher.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "open", "class"] });
}

function renderUpdateNotice() {
  clearTimeout(updateNoticeTimer);
  updateNoticeTimer = null;
  if (!document.body) return;
  const notice = updateNoticeElement();
  const waiting = updatePolicy.releasedAt + updatePolicy.delayDays * UPDATE_DAY - Date.now();
  const quiet = !updateAvailable || updatePolicy.dismissedVersion === updatePolicy.offeredVersion;
  if (!quiet && waiting > 0) updateNoticeTimer = setTimeout(renderUpdateNotice, Math.min(waiting, UPDATE_DAY));
  if (!quiet && waiting <= 0 && updateNoticeBlocked()) holdUpdateNotice();
  if (quiet || waiting > 0 || updateNoticeBlocked()) {
    notice.hidden = true;
    return;
  }
  const downloading = Boolean(updateDownloadProgress) && updateBusy === "install";
  notice.innerHTML = `<div class="update-notice-head"><strong>${escapeHtml(updateText("title"))}</strong>`
    + `<button type="button" class="icon-button update-notice-close" data-update-close aria-label="${escapeHtml(t("关闭"))}" title="${escapeHtml(t("关闭"))}">×</button></div>`
    + `<p class="update-notice-version">${escapeHtml(updateText("available", updateVersion))}</p>`
    + `<a class="update-notice-link" href="${escapeHtml(updateReleaseLink(updateVersion))}" target="_blank" rel="noopener noreferrer">${escapeHtml(whatsNewText("title"))}</a>`
    + `<progress class="update-progress" max="100" value="${updateProgressPercent()}" aria-label="${escapeHtml(updateText("downloading"))}"${downloading ? "" : " hidden"}></progress>`
    + `<button type="button" class="ui-button ui-button-primary" data-update-install title="${escapeHtml(updateText("restart"))}"${updateBusy ? " disabled" : ""}>${escapeHtml(installButtonText())}</button>`;
  notice.hidden = false;
  MurlexFloating.keepClear(notice);
}

function updateEntryDescription() {
  if (updateDownloadProgress && updateBusy === "install") {
    const progress = updateDownloadProgress;
    const sizes = progress.total ? `${formatBytes(progress.transferred)} / ${formatBytes(progress.total)}` : formatBytes(progress.transferred);
    return `${updateText("downloading")} ${updateProgressPercent()}% · ${sizes}`;
  }
  if (updateBusy === "install") return updateText("updating");
  if (updateStatus === "unsupported") return updateText("unsupported");
  if (updateAvailable) return updateText("available", updateVersion);
  if (updateStatus === "current") return updateText("current");
  return `${whatsNewText("current")} ${installedAppVersion}`;
}

// The settings view's entry: created when first needed and put back after the view re-renders.
function renderUpdateButton() {
  const main = document.querySelector("#settings-view .settings-main");
  if (!main) return;
  let entry = main.querySelector(".update-entry");
  if (!entry) {
    entry = document.createElement("section");
    entry.className = "settings-card-section update-entry";
    entry.addEventListener("click", (event) => {
      if (event.target.closest("[data-update-check]")) checkForUpdates({ silent: false });
      else if (event.target.closest("[data-release-notes]")) openReleaseNotes();
    });
    const general = main.querySelector(".settings-general");
    if (general) general.after(entry);
    else main.append(entry);
  }
  entry.innerHTML = `<div class="update-entry-text"><h3 class="settings-section-title">${escapeHtml(t("关于与更新"))}</h3>`
    + `<p class="update-entry-description">${escapeHtml(updateEntryDescription())}</p></div>`
    + `<div class="update-entry-actions"><button type="button" class="ui-button" data-release-notes>${escapeHtml(whatsNewText("view"))}</button>`
    + `<button type="button" class="ui-button" data-update-check${updateBusy ? " disabled" : ""}>${escapeHtml(updateBusy === "check" ? updateText("checking") : updateText("action"))}</button></div>`;
}

function renderUpdateViews() {
  renderUpdateButton();
  renderUpdateNotice();
  renderOpenAboutPage();
}

function renderOpenAboutPage() {
  if (typeof MurlexSettings === "object" && MurlexSettings && typeof settingsSurface === "object"
      && settingsSurface.kind === "whats-new" && typeof renderOpenModal === "function") {
    renderOpenModal();
  }
}

// ---- release notes ----

function releaseNotesData() {
  return typeof MurlexChangelog === "object" && MurlexChangelog && Array.isArray(MurlexChangelog.releases) ? MurlexChangelog.releases : [];
}

function releaseContent(release) {
  return release[locale] || release.en || release.zh || {};
}

function releaseItemMarkup(item) {
  if (typeof item === "string") return `<li>${escapeHtml(item)}</li>`;
  if (!item || typeof item !== "object") return "";
  const commit = typeof item.commit === "string" && /^[0-9a-f]{7,40}$/.test(item.commit) ? item.commit : "";
  const link = commit ? ` <a href="${escapeHtml(`${UPDATE_REPOSITORY}/commit/${commit}`)}" target="_blank" rel="noopener noreferrer" translate="no">${commit.slice(0, 7)}</a>` : "";
  return `<li>${escapeHtml(item.text || "")}${link}</li>`;
}

function renderWhatsNewList(installedVersion) {
  const releases = releaseNotesData();
  const known = installedVersion && installedVersion !== "—" ? installedVersion : "";
  const list = known ? releases.filter((release) => compareVersions(release.version, known) <= 0) : releases;
  if (!list.length || (known && !releases.some((release) => compareVersions(release.version, known) === 0))) {
    return `<p class="whats-new-empty">${escapeHtml(whatsNewText("empty"))}</p>`;
  }
  const sections = [["what", "what"], ["improved", "improved"], ["fixed", "fixed"], ["security", "security"], ["changes", "changes"]];
  return `<div class="whats-new-list">${list.map((release) => {
    const current = known ? compareVersions(release.version, known) === 0 : release.current === true;
    const content = releaseContent(release);
    const body = sections.map(([field, label]) => (Array.isArray(content[field]) && content[field].length
      ? `<h4>${escapeHtml(whatsNewText(label))}</h4><ul>${content[field].map(releaseItemMarkup).join("")}</ul>` : "")).join("");
    const contributors = Array.isArray(release.contributors) && release.contributors.length
      ? `<h4>${escapeHtml(whatsNewText("contributors"))}</h4><ul>${release.contributors.map((person) => `<li><a href="${escapeHtml(`${UPDATE_REPOSITORY.replace(/\/[^/]+\/[^/]+$/, "")}/${encodeURIComponent(person.login)}`)}" target="_blank" rel="noopener noreferrer">@${escapeHtml(person.login)}</a> · <a href="${escapeHtml(`${UPDATE_REPOSITORY}/pull/${Number(person.pr) || 0}`)}" target="_blank" rel="noopener noreferrer">#${Number(person.pr) || 0}</a></li>`).join("")}</ul>`
      : "";
    const compare = release.previousVersion
      ? `<p class="whats-new-compare"><a href="${escapeHtml(`${UPDATE_REPOSITORY}/compare/v${release.previousVersion}...v${release.version}`)}" target="_blank" rel="noopener noreferrer">${escapeHtml(whatsNewText("fullChangelog"))}</a></p>` : "";
    return `<details class="whats-new-release"${current ? " open" : ""}><summary><span class="whats-new-version" translate="no">v${escapeHtml(release.version)}</span>`
      + `${current ? ` <span class="whats-new-badge">${escapeHtml(whatsNewText("current"))}</span>` : ""}<time>${escapeHtml(release.date || "")}</time></summary>`
      + `<div class="whats-new-body">${content.summary ? `<p>${escapeHtml(content.summary)}</p>` : ""}${body}${contributors}${compare}</div></details>`;
  }).join("")}</div>`;
}

function renderWhatsNewModal() {
  return `<div class="settings-page upgrade-log-page"><header class="settings-page-header"><h2 id="settings-modal-title">${escapeHtml(whatsNewText("title"))}</h2></header>`
    + renderWhatsNewList(installedAppVersion)
    + `<footer class="ui-dialog-actions"><button type="button" class="ui-button" data-release-view-all>${escapeHtml(whatsNewText("view"))} →</button>`
    + `<button type="button" class="ui-button ui-button-primary" data-settings-close>${escapeHtml(t("开始使用"))}</button></footer></div>`;
}

function renderAboutPage() {
  const available = updateAvailable;
  const delays = updateDelays.map((days) => `<label class="update-delay-choice"><input type="radio" name="update-delay" value="${days}"${updatePolicy.delayDays === days ? " checked" : ""}> `
    + `${escapeHtml(days === 0 ? updateText("immediate") : t("{count} 天").replace("{count}", String(days)))}</label>`).join("");
  const downloading = Boolean(updateDownloadProgress) && updateBusy === "install";
  const statusLine = updateBusy === "check" ? updateText("checking") : updateEntryDescription();
  const link = available
    ? `<a class="update-release-link" href="${escapeHtml(updateReleaseLink(updateVersion))}" target="_blank" rel="noopener noreferrer">${escapeHtml(whatsNewText("title"))}</a>`
    : updateStatus === "unsupported"
      ? `<a class="update-release-link" href="${escapeHtml(updateReleaseLink(""))}" target="_blank" rel="noopener noreferrer">${escapeHtml(whatsNewText("title"))}</a>` : "";
  return `<div class="settings-page about-page">`
    + `<header class="settings-page-header"><h2 id="settings-modal-title">${escapeHtml(t("关于与更新"))}</h2>`
    + `<p class="settings-page-description">${escapeHtml(t("了解 Murlex 的版本信息、更新内容及相关资源。"))}</p></header>`
    + `<section class="settings-card-section about-header"><span class="about-mark" aria-hidden="true"></span><div><h3>${escapeHtml(updateText("title"))}</h3>`
    + `<p>${escapeHtml(whatsNewText("current"))} · v${escapeHtml(installedAppVersion)}</p></div>`
    + `<div class="about-actions"><button type="button" class="ui-button" data-update-check${updateBusy ? " disabled" : ""}>${escapeHtml(updateBusy === "check" ? updateText("checking") : updateText("action"))}</button>`
    + `${available ? `<button type="button" class="ui-button ui-button-primary" data-update-install title="${escapeHtml(updateText("restart"))}"${updateBusy ? " disabled" : ""}>${escapeHtml(updateBusy === "install" ? updateText("updating") : updateText("update", updateVersion))}</button>` : ""}</div>`
    + `<p class="about-status" role="status">${escapeHtml(statusLine)}</p>${link}`
    + `<progress class="update-progress" max="100" value="${updateProgressPercent()}" aria-label="${escapeHtml(updateText("downloading"))}"${downloading ? "" : " hidden"}></progress></section>`
    + `<fieldset class="settings-card-section update-delay" title="${escapeHtml(updateText("delayHint"))}"><legend>${escapeHtml(updateText("delay"))}</legend>${delays}</fieldset>`
    + `<p><a href="${escapeHtml(UPDATE_REPOSITORY)}" target="_blank" rel="noopener noreferrer">${escapeHtml(t("源代码"))}</a></p>`
    + `<section class="settings-card-section"><h3 class="settings-section-title">${escapeHtml(t("更新日志"))}</h3>${renderWhatsNewList(installedAppVersion)}</section></div>`;
}

function aboutPageAfter(body) {
  if (!body || body.dataset.updatesWired === "true") return;
  body.dataset.updatesWired = "true";
  body.addEventListener("click", (event) => {
    const kind = typeof settingsSurface === "object" ? settingsSurface.kind : "";
    if (kind !== "whats-new" && kind !== "upgrade-log") return;
    if (event.target.closest("[data-update-check]")) checkForUpdates({ silent: false });
    else if (event.target.closest("[data-update-install]")) runUpdateAction();
    else if (event.target.closest("[data-release-view-all]")) viewAllReleaseNotes();
  });
  body.addEventListener("change", (event) => {
    const choice = event.target.closest("input[name='update-delay']");
    if (!choice) return;
    const days = Number(choice.value);
    if (!updateDelays.includes(days)) return;
    updatePolicy.delayDays = days;
    persistUpdatePolicy();
    renderUpdateNotice();
  });
}

function openReleaseNotes() {
  if (typeof openModal === "function") openModal("whats-new");
}

// "View changelog" in the release notes dialog: close it, then open the about page in the settings
// view; closing that returns to where the user was.
function viewAllReleaseNotes() {
  const returnView = typeof activeView === "string" ? activeView : "home";
  markWhatsNewSeen();
  if (typeof closeModal === "function") closeModal();
  setTimeout(async () => {
    if (typeof showView === "function") await showView("settings");
    if (typeof MurlexSettings === "object" && MurlexSettings && typeof MurlexSettings.setReleaseReturnView === "function") {
      MurlexSettings.setReleaseReturnView(returnView === "settings" ? null : returnView);
    }
    openReleaseNotes();
  }, 240);
}

function markWhatsNewSeen() {
  if (installedAppVersion && installedAppVersion !== "—") storageSet(storageKeys.whatsNewSeen, installedAppVersion);
}
function markReleaseNotesSeen() {
  markWhatsNewSeen();
}

function releaseNotesBlocked() {
  if (!whatsNewAllowed) return true;
  if (document.getElementById("startup-splash")) return true;
  if (document.querySelector(".onboarding-page:not([hidden]), dialog[open], .workspace-dialog:not([hidden])")) return true;
  const surface = document.getElementById("settings-modal");
  if (surface && !surface.hidden) return true;
  if (typeof meetingActive !== "undefined" && meetingActive) return true;
  if (typeof pageTransition !== "undefined" && pageTransition) return true;
  return Array.from(document.querySelectorAll(".modal-backdrop:not([hidden])")).length > 0;
}

function maybeShowWhatsNew() {
  if (!installedAppVersion || installedAppVersion === "—" || whatsNewShown) return;
  const seen = storageGet(storageKeys.whatsNewSeen, null);
  if (seen === null) {
    // A fresh installation, or storage that fails: either way no notes now (a failed write
    // counts them as shown for this session).
    if (!storageSet(storageKeys.whatsNewSeen, installedAppVersion)) whatsNewShown = true;
    return;
  }
  if (compareVersions(seen, installedAppVersion) >= 0) return;
  if (releaseNotesBlocked()) {
    clearTimeout(whatsNewRetryTimer);
    whatsNewRetryTimer = setTimeout(maybeShowWhatsNew, 500);
    return;
  }
  whatsNewShown = true;
  if (typeof openModal === "function") openModal("upgrade-log");
}

// The shell calls this once start-up has applied the initialisation record (or at once without
// the bridge).
function allowReleaseNotes() {
  whatsNewAllowed = true;
  if (installedAppVersion === "—") loadInstalledAppVersion();
  else maybeShowWhatsNew();
}

if (typeof registerSettingsKind === "function") {
  registerSettingsKind("whats-new", { render: renderAboutPage, after: aboutPageAfter });
  registerSettingsKind("upgrade-log", { render: renderWhatsNewModal, after: aboutPageAfter });
}
document.addEventListener("DOMContentLoaded", () => {
  // The shell's event table exists once every script has run; it subscribes after this.
  if (typeof shellEventHandlers === "object" && shellEventHandlers) {
    if (!shellEventHandlers["update.download-progress"]) shellEventHandlers["update.download-progress"] = [];
    shellEventHandlers["update.download-progress"].push(onUpdateDownloadProgress);
  }
  renderUpdateButton();
});
