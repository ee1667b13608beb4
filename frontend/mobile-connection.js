// The phone page: the phone service's state, pairing with a QR code, code and countdown, the
// approval of a phone's connection request with its check word, and the trusted devices. Device
// names and check words come from phones: they are only ever set as text.

const MOBILE_POLL_MS = 2000;
const MOBILE_FAILED = "连接失败，请重试";

const mobileConnection = {
  status: null,
  expires: 0,
  approvalId: null,
  devicesKey: null,
  locale: null,
  pairing: false,
  closing: false,
  revision: 0,
  polling: false,
  message: "",
  countdownTimer: null,
  pollTimer: null,
};

function mobileBridge() {
  const bridge = typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null;
  return bridge && bridge.mobile && typeof bridge.mobile.status === "function" ? bridge : null;
}

function mobileErrorText(error) {
  const detail = error && error.detail ? String(error.detail) : "";
  const message = error && error.message ? String(error.message) : "";
  return t(detail || message || MOBILE_FAILED);
}

function mobileConnectionLabel(status) {
  const devices = (status && status.devices) || [];
  if (devices.some((device) => device.connected)) return "已连接";
  return status && status.enabled ? "等待设备连接" : "服务已关闭";
}

function mobileCountdownText(now = Date.now()) {
  const left = Math.max(0, Math.ceil((mobileConnection.expires - now) / 1000));
  return `${String(Math.floor(left / 60)).padStart(2, "0")}:${String(left % 60).padStart(2, "0")}`;
}

// ---- the status bar card ----

function renderMobileCard() {
  const card = document.getElementById("mobile-nav");
  if (!card) return;
  const status = mobileConnection.status;
  const label = mobileConnectionLabel(status);
  const connected = ((status && status.devices) || []).filter((device) => device.connected).map((device) => String(device.name));
  const text = card.querySelector(".mobile-nav-status");
  if (text) text.textContent = t(label);
  const tip = [t("设备连接"), t(label), ...connected].join(" · ");
  card.title = tip;
  card.setAttribute("aria-label", tip);
  card.classList.toggle("connected", connected.length > 0);
}

// ---- the page ----

function mobileDeviceMarkup(device) {
  const first = device.firstConnectedAt && !Number.isNaN(Date.parse(device.firstConnectedAt))
    ? new Date(device.firstConnectedAt).toLocaleDateString(locale, { year: "numeric", month: "2-digit", day: "2-digit" })
    : t("未记录（旧版设备）");
  const name = String(device.name ?? "");
  return `<li class="mobile-device" data-device-id="${escapeHtml(device.id)}">
    <strong class="mobile-device-name" title="${escapeHtml(name)}">${escapeHtml(name)}</strong>
    <span class="mobile-device-state">${escapeHtml(t(device.connected ? "已连接 · 信任设备" : "离线 · 保留信任"))}</span>
    <span>${escapeHtml(t("首次连接"))} ${escapeHtml(first)}</span>
    <span>${escapeHtml(t("会议录音"))} ${escapeHtml(String(Number(device.recordingCount) || 0))}</span>
    <button type="button" class="secondary" data-mobile-revoke="${escapeHtml(device.id)}" aria-label="${escapeHtml(`${t("取消信任")} · ${name}`)}">${escapeHtml(t("取消信任"))}</button>
  </li>`;
}

function renderMobilePage() {
  const status = mobileConnection.status || { enabled: false, name: "", devices: [] };
  const devices = status.devices || [];
  const list = devices.length ? `<ul class="mobile-device-list">${devices.map(mobileDeviceMarkup).join("")}</ul>`
    : `<p class="mobile-device-empty">${escapeHtml(t("暂无已信任设备"))}</p>`;
  return `<div class="settings-page mobile-connection-page">
    <header class="settings-page-header"><h2 id="settings-modal-title">${escapeHtml(t("设备连接"))}</h2>
      <p class="mobile-computer-name">${escapeHtml(String(status.name || ""))}</p></header>
    <div class="mobile-service-row">
      <span>${escapeHtml(t("手机连接服务"))}</span>
      <span class="mobile-service-state">${escapeHtml(t(mobileConnectionLabel(status)))}</span>
      <label class="switch"><input type="checkbox" data-mobile-switch ${status.enabled ? "checked" : ""}>
        <span>${escapeHtml(t(status.enabled ? "已开启" : "服务已关闭"))}</span></label>
    </div>
    <p class="mobile-status-line" role="status">${escapeHtml(mobileConnection.message)}</p>
    <button type="button" class="primary-action" data-mobile-pair>${escapeHtml(t("连接新设备"))}</button>
    <p class="mobile-pair-hint">${escapeHtml(t("也可扫描二维码或输入配对码。"))}</p>
    ${list}
  </div>`;
}

// Redraws the phone page when it is the shown settings kind; false when it is not showing (a
// confirmation over it, or closed), so the next status draws it again.
function rerenderMobilePage() {
  if (typeof settingsSurface !== "object" || settingsSurface.kind !== "device-connection" || typeof renderOpenModal !== "function") return false;
  renderOpenModal();
  return true;
}

// ---- the pairing dialog ----

function mobilePairDialog() {
  const root = document.getElementById("mobile-pair-dialog");
  if (!root) return null;
  if (!root.querySelector(".mobile-pair-panel")) {
    root.innerHTML = `<div class="modal-panel mobile-pair-panel" role="dialog" aria-modal="true">
      <header><h2>${escapeHtml(t("连接新设备"))}</h2><button type="button" data-mobile-cancel aria-label="${escapeHtml(t("取消配对"))}">×</button></header>
      <div class="mobile-pair-area" data-mobile-area hidden>
        <img class="mobile-qr" data-mobile-qr alt="">
        <p class="mobile-pin" data-mobile-pin translate="no"></p>
        <p class="mobile-countdown" data-mobile-countdown>02:00</p>
        <button type="button" class="secondary" data-mobile-copy></button>
        <p data-mobile-waiting></p>
        <p data-mobile-network></p>
      </div>
      <div class="mobile-approval" data-mobile-approval hidden></div>
      <p class="mobile-pair-error" data-mobile-error role="alert"></p>
      <div class="ui-dialog-actions">
        <button type="button" class="secondary" data-mobile-retry hidden></button>
        <button type="button" class="secondary" data-mobile-cancel></button>
      </div>
    </div>`;
    root.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Escape") stopMobilePairing();
    });
    root.addEventListener("click", onMobilePairClick);
  }
  return root;
}

function mobilePart(name) {
  const root = document.getElementById("mobile-pair-dialog");
  return root ? root.querySelector(`[data-mobile-${name}]`) : null;
}

function renderMobilePairTexts() {
  const root = mobilePairDialog();
  if (!root) return;
  const status = mobileConnection.status || {};
  mobilePart("copy").textContent = t("复制配对码");
  mobilePart("retry").textContent = t("重新配对");
  root.querySelectorAll(".ui-dialog-actions [data-mobile-cancel]").forEach((button) => { button.textContent = t("取消配对"); });
  const waiting = mobilePart("waiting");
  waiting.textContent = t("等待手机提交配对请求…");
  waiting.hidden = !mobileConnection.expires || Boolean(status.approval);
  const network = mobilePart("network");
  network.textContent = t("请保持手机与电脑在同一局域网。");
  network.hidden = Boolean(status.approval);
  mobilePart("countdown").textContent = mobileCountdownText();
}

function renderMobileApproval() {
  const status = mobileConnection.status || {};
  const approval = status.approval || null;
  const id = approval ? approval.id : null;
  if (id === mobileConnection.approvalId && mobileConnection.locale === locale) return;
  if (mobileConnection.closing) return;
  mobileConnection.approvalId = id;
  const root = mobilePairDialog();
  if (!root) return;
  const area = mobilePart("approval");
  area.replaceChildren();
  area.hidden = !approval;
  if (!approval) return;
  const line = (text, className) => { const node = document.createElement("p"); node.className = className; node.textContent = text; area.append(node); return node; };
  line(String(approval.name ?? ""), "mobile-approval-name");
  line(t("请求与 Murlex 建立连接。"), "mobile-approval-text");
  line(t("校验词"), "mobile-approval-label");
  line(String(approval.verification ?? ""), "mobile-approval-word").setAttribute("translate", "no");
  line(t("请核对手机与电脑上的校验词。"), "mobile-approval-hint");
  const buttons = document.createElement("div");
  buttons.className = "ui-dialog-actions";
  for (const [allowed, key] of [[false, "拒绝"], [true, "允许连接"]]) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = allowed ? "primary-action" : "secondary";
    button.dataset.mobileAnswer = allowed ? "allow" : "decline";
    button.textContent = t(key);
    buttons.append(button);
  }
  area.append(buttons);
  line(t("连接后，手机可访问电脑上的会议。"), "mobile-approval-note");
  root.hidden = false;
}

function showMobileError(error) {
  const text = mobileErrorText(error);
  mobileConnection.message = text;
  const line = mobilePart("error");
  if (line) line.textContent = text;
  rerenderMobilePage();
}

function renderMobileStatus(status) {
  if (!status || typeof status !== "object") return;
  mobileConnection.status = status;
  renderMobileCard();
  renderMobileApproval();
  if (!document.getElementById("mobile-pair-dialog")?.hidden) renderMobilePairTexts();
  mobileConnection.locale = locale;
  const key = JSON.stringify(status.devices || []);
  if (key !== mobileConnection.devicesKey) mobileConnection.devicesKey = rerenderMobilePage() ? key : null;
  // ---- phone capture ----
  if (typeof renderMobileCapture === "function") renderMobileCapture(status);
  // ---- end phone capture ----
}

async function refreshMobileStatus() {
  const bridge = mobileBridge();
  if (!bridge || mobileConnection.polling) return;
  mobileConnection.polling = true;
  try {
    renderMobileStatus(await bridge.mobile.status({}));
  } catch (_) {
    // The service may not be ready yet; the next poll tries again.
  } finally {
    mobileConnection.polling = false;
  }
}

async function pairMobile(refresh = false) {
  const bridge = mobileBridge();
  const root = mobilePairDialog();
  if (!bridge || !root || mobileConnection.pairing || mobileConnection.closing) return;
  if (refresh ? root.hidden : !root.hidden) return;
  const revision = ++mobileConnection.revision;
  mobileConnection.pairing = true;
  mobilePart("error").textContent = "";
  try {
    const answer = await bridge.mobile.pair({});
    if (revision !== mobileConnection.revision || (refresh && root.hidden)) return;
    renderMobileStatus(answer);
    mobileConnection.expires = Number(answer.expires) || 0;
    mobilePart("retry").hidden = true;
    mobilePart("copy").disabled = false;
    mobilePart("area").hidden = false;
    const qr = String(answer.qr || "");
    // Only an image carried in the answer itself: the page loads nothing from elsewhere.
    mobilePart("qr").src = qr.startsWith("data:image/") ? qr : "";
    mobilePart("qr").alt = t("配对二维码");
    mobilePart("pin").textContent = String(answer.pin || "");
    renderMobilePairTexts();
    root.hidden = false;
  } catch (error) {
    if (revision !== mobileConnection.revision) return;
    mobileConnection.expires = 0;
    mobilePart("area").hidden = true;
    mobilePart("retry").hidden = false;
    root.hidden = false;
    showMobileError(error);
  } finally {
    if (revision === mobileConnection.revision) mobileConnection.pairing = false;
  }
}

function refuseMobileApproval() {
  const approval = mobileConnection.status && mobileConnection.status.approval;
  const bridge = mobileBridge();
  if (approval && bridge) bridge.mobile.approve({ id: approval.id, allowed: false, libraryAccess: false }).catch(() => {});
}

function closeMobilePairDialog() {
  const root = document.getElementById("mobile-pair-dialog");
  mobileConnection.revision += 1;
  mobileConnection.pairing = false;
  mobileConnection.expires = 0;
  mobileConnection.approvalId = null;
  if (root) { root.hidden = true; root.replaceChildren(); }
}

async function stopMobilePairing() {
  const bridge = mobileBridge();
  refuseMobileApproval();
  closeMobilePairDialog();
  if (bridge) {
    try { await bridge.mobile.closePairing({}); } catch (error) { showMobileError(error); }
  }
  refreshMobileStatus();
}

async function answerMobileApproval(allowed) {
  const bridge = mobileBridge();
  const approval = mobileConnection.status && mobileConnection.status.approval;
  if (!bridge || !approval) return;
  document.querySelectorAll("#mobile-pair-dialog [data-mobile-answer]").forEach((button) => { button.disabled = true; });
  try {
    await bridge.mobile.approve({ id: approval.id, allowed, libraryAccess: allowed });
    mobileConnection.message = t(allowed ? "已允许连接，可以在手机开始会议。" : "已拒绝本次连接。");
  } catch (error) {
    showMobileError(error);
  }
  closeMobilePairDialog();
  rerenderMobilePage();
  refreshMobileStatus();
}

function onMobilePairClick(event) {
  const target = event.target.closest("button");
  if (!target) return;
  if (target.dataset.mobileAnswer) answerMobileApproval(target.dataset.mobileAnswer === "allow");
  else if (target.hasAttribute("data-mobile-cancel")) stopMobilePairing();
  else if (target.hasAttribute("data-mobile-retry")) { closeMobilePairDialog(); pairMobile(); }
  else if (target.hasAttribute("data-mobile-copy")) {
    const bridge = mobileBridge();
    bridge?.share?.copyText({ text: mobilePart("pin").textContent }).then(() => showToast(t("已复制到剪贴板")), showMobileError);
  }
}

function tickMobileCountdown() {
  const root = document.getElementById("mobile-pair-dialog");
  if (!mobileConnection.expires || !root || root.hidden) return;
  const countdown = mobilePart("countdown");
  if (countdown) countdown.textContent = mobileCountdownText();
  if (Date.now() >= mobileConnection.expires && !mobileConnection.pairing && !mobileConnection.closing) {
    // The code ran out: a waiting request can no longer become trusted; show a new code.
    mobileConnection.expires = 0;
    refuseMobileApproval();
    pairMobile(true);
  }
}

// ---- page actions ----

async function onMobileSwitch(input) {
  const bridge = mobileBridge();
  if (!bridge) return;
  input.disabled = true;
  try {
    if (input.checked) await pairMobile();
    else {
      await bridge.mobile.disable({});
      closeMobilePairDialog();
    }
  } catch (error) {
    showMobileError(error);
  } finally {
    input.disabled = false;
    refreshMobileStatus();
  }
}

function revokeMobileDevice(id) {
  const device = ((mobileConnection.status && mobileConnection.status.devices) || []).find((item) => item.id === id);
  const bridge = mobileBridge();
  if (!device || !bridge) return;
  const run = async () => {
    try {
      renderMobileStatus(await bridge.mobile.revoke({ id }));
      mobileConnection.message = "";
      rerenderMobilePage();
    } catch (error) {
      showMobileError(error);
    }
  };
  if (typeof openConfirmation === "function") openConfirmation(t("取消信任"), t("这台设备将断开连接，需要重新配对才能访问电脑。"), run, null, String(device.name ?? ""));
  else run();
}

// The phone page opens as a page of the settings view (where a confirmation can sit over it).
async function openMobilePage() {
  if (typeof settingsSurface === "object" && settingsSurface.kind === "device-connection" && !settingsSurface.leaving) return;
  if (typeof showView === "function" && typeof activeView !== "undefined" && activeView !== "settings") await showView("settings");
  if (typeof openModal === "function") await openModal("device-connection");
}

document.addEventListener("DOMContentLoaded", () => {
  if (!mobileBridge()) return;
  if (typeof registerSettingsKind === "function") registerSettingsKind("device-connection", { render: renderMobilePage });
  document.getElementById("mobile-nav")?.addEventListener("click", openMobilePage);
  document.addEventListener("click", (event) => {
    const pair = event.target.closest && event.target.closest("[data-mobile-pair]");
    if (pair) { pairMobile(); return; }
    const revoke = event.target.closest && event.target.closest("[data-mobile-revoke]");
    if (revoke) revokeMobileDevice(revoke.dataset.mobileRevoke);
  });
  document.addEventListener("change", (event) => {
    if (event.target.matches && event.target.matches("[data-mobile-switch]")) onMobileSwitch(event.target);
  });
  if (typeof shellEventHandlers === "object") shellEventHandlers["mobile.discovered"]?.push(() => pairMobile());
  window.addEventListener("murlex:language-changed", () => {
    mobileConnection.devicesKey = null;
    const root = document.getElementById("mobile-pair-dialog");
    if (root && !root.hidden) renderMobilePairTexts();
    renderMobileStatus(mobileConnection.status);
  });
  refreshMobileStatus();
  mobileConnection.pollTimer = setInterval(refreshMobileStatus, MOBILE_POLL_MS);
  mobileConnection.countdownTimer = setInterval(tickMobileCountdown, 1000);
});
