// The phone page: the phone service's state, pairing with a QR code, code and countdown, the
// approval of a phone's connection request with its check word, and the trusted devices. Device
// names and check words come from phones: they are only ever set as text.

const MOBILE_POLL_MS = 2000;
const MOBILE_FAILED = "连接失败，请重试";

const mobileConnection = {
  status: null,
  mobilePageStep: null, // null, "install" or "pair"
  trusted: null, // whether a trusted device existed at the last render
  shownState: null, // the page state last shown (slides only when it changes)
  expires: 0,
  qr: "",
  pin: "",
  approvalId: null,
  devicesKey: null,
  devicesLocale: null,
  locale: null,
  pairing: false,
  closing: false,
  closingPromise: null,
  returnFocus: null, // the element focused before the pairing dialog opened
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
  return userFacingError(error || MOBILE_FAILED);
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
  // Until the service answers, the card keeps its neutral first text.
  if (!status) return;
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

// Where the companion app comes from. Configuration: the addresses and their QR images
// (assets/mobile/, made from these addresses) change together.
const MOBILE_APP_DOWNLOADS = [
  { platform: "iPhone", url: "https://murlex.app/mobile/ios", qr: "assets/mobile/ios-download.svg" },
  { platform: "Android", url: "https://murlex.app/mobile/android", qr: "assets/mobile/android-download.svg" },
];

// intro, install or pair as the user stepped; "paired" whenever a device is trusted.
function mobilePageState() {
  const devices = (mobileConnection.status && mobileConnection.status.devices) || [];
  return devices.length ? "paired" : mobileConnection.mobilePageStep || "intro";
}

// "back" goes from pair to install, otherwise to none; anything but "pair" voids a pairing in
// progress, and choosing "pair" starts one.
function setMobilePageStep(step) {
  const current = mobileConnection.mobilePageStep;
  const next = step === "back" ? (current === "pair" ? "install" : null) : step === "install" || step === "pair" ? step : null;
  mobileConnection.mobilePageStep = next;
  if (next !== "pair") {
    mobileConnection.revision += 1;
    mobileConnection.pairing = false;
  }
  updateMobilePage();
  if (next === "pair") pairMobile();
}

function mobileFeaturedDevice(status) {
  const devices = status.devices || [];
  const session = (status.sessions || []).find((item) => !item.finished);
  return (session && devices.find((device) => device.id === session.owner))
    || devices.find((device) => device.connected) || devices[0] || null;
}

function mobileDeviceItem(device) {
  const item = document.createElement("li");
  item.className = "mobile-device";
  item.dataset.deviceId = String(device.id);
  const name = String(device.name ?? "");
  const first = device.firstConnectedAt && !Number.isNaN(Date.parse(device.firstConnectedAt))
    ? new Date(device.firstConnectedAt).toLocaleDateString(MurlexLocaleData.localeHelpers.localeTags[locale] || locale, { year: "numeric", month: "2-digit", day: "2-digit" })
    : t("未记录（旧版设备）");
  const part = (tag, className, text) => {
    const node = document.createElement(tag);
    if (className) node.className = className;
    node.textContent = text;
    item.append(node);
    return node;
  };
  part("strong", "mobile-device-name", name).title = name;
  part("span", "mobile-device-state", t(device.connected ? "已连接 · 信任设备" : "离线 · 保留信任"));
  part("span", "mobile-device-first", `${t("首次连接")} ${first}`);
  part("span", "mobile-device-count", `${t("会议录音")} ${Number(device.recordingCount) || 0}`);
  const revoke = part("button", "secondary", t("取消信任"));
  revoke.type = "button";
  revoke.dataset.mobileRevoke = String(device.id);
  revoke.setAttribute("aria-label", `${t("取消信任")} · ${name}`);
  return item;
}

// The trusted devices, rebuilt only when the list or the locale changed; the scroll position and
// the focused device's button survive.
function renderMobileDevices(page, devices) {
  const key = JSON.stringify(devices);
  if (key === mobileConnection.devicesKey && mobileConnection.devicesLocale === locale) return;
  const holder = page.querySelector("[data-mobile-devices]");
  if (!holder) return;
  const focusedId = holder.contains(document.activeElement) ? document.activeElement.dataset.mobileRevoke : null;
  const scroller = page.closest(".settings-modal-body") || holder;
  const scroll = scroller.scrollTop;
  const content = devices.length ? document.createElement("ul") : document.createElement("p");
  if (devices.length) {
    content.className = "mobile-device-list";
    content.append(...devices.map(mobileDeviceItem));
  } else {
    content.className = "mobile-device-empty";
    content.textContent = t("暂无已信任设备");
  }
  holder.replaceChildren(content);
  scroller.scrollTop = scroll;
  if (focusedId !== null && focusedId !== undefined) {
    const buttons = Array.from(holder.querySelectorAll("[data-mobile-revoke]"));
    const target = buttons.find((button) => button.dataset.mobileRevoke === focusedId) || buttons[0]
      || Array.from(page.querySelectorAll("[data-mobile-step]")).find((button) => button.offsetParent !== null);
    target?.focus({ preventScroll: true });
  }
  mobileConnection.devicesKey = key;
  mobileConnection.devicesLocale = locale;
}

function mobileText(page, name, text) {
  const node = page.querySelector(`[data-mobile-text="${name}"]`);
  if (node) node.textContent = text;
}

// Brings the shown phone page up to the last status; a change of the visible state slides the
// page's main surface in, data refreshes never do.
function updateMobilePage() {
  const page = document.querySelector("#settings-modal .mobile-connection-page");
  if (!page) {
    mobileConnection.devicesKey = null;
    return;
  }
  const status = mobileConnection.status || { enabled: false, name: "", devices: [], sessions: [] };
  const devices = status.devices || [];
  const trusted = devices.length > 0;
  if (mobileConnection.trusted !== null && mobileConnection.trusted !== trusted) mobileConnection.mobilePageStep = null;
  mobileConnection.trusted = trusted;
  const state = mobilePageState();
  page.dataset.mobileState = state;
  page.querySelectorAll("[data-mobile-states]").forEach((node) => { node.hidden = !node.dataset.mobileStates.split(" ").includes(state); });
  const install = page.querySelector("[data-mobile-install]");
  if (install) install.open = state === "install";
  page.querySelectorAll("[data-mobile-step-marker]").forEach((node) => {
    if (node.dataset.mobileStepMarker === state) node.setAttribute("aria-current", "step");
    else node.removeAttribute("aria-current");
  });

  const connected = devices.filter((device) => device.connected);
  const label = mobileConnectionLabel(status);
  mobileText(page, "service-state", t(label));
  mobileText(page, "service-enabled", t(status.enabled ? "已开启" : "服务已关闭"));
  const toggle = page.querySelector("[data-mobile-switch]");
  if (toggle && !toggle.disabled) toggle.checked = Boolean(status.enabled);
  mobileText(page, "status-line", mobileConnection.message);
  mobileText(page, "computer", String(status.name || ""));
  mobileText(page, "summary", connected.length ? connected.map((device) => String(device.name ?? "")).join("、") : t("尚未连接设备"));
  mobileText(page, "summary-detail", t(connected.length ? "已连接 · 信任设备" : status.enabled ? "在手机端搜索电脑，桌面将自动显示配对窗口。" : "服务已关闭"));

  const featured = mobileFeaturedDevice(status);
  const figure = page.querySelector("[data-mobile-featured]");
  if (figure) figure.dataset.link = featured ? (featured.connected ? "connected" : "offline") : "empty";
  mobileText(page, "featured-name", featured ? String(featured.name ?? "") : "");
  mobileText(page, "featured-count", featured ? `${t("会议录音")} ${Number(featured.recordingCount) || 0}` : "");
  mobileText(page, "featured-state", featured ? t(featured.connected ? "已连接 · 信任设备" : "离线 · 保留信任") : t("尚未连接设备"));
  renderMobileDevices(page, devices);

  const shown = mobileConnection.shownState;
  mobileConnection.shownState = state;
  if (shown && shown !== state && typeof MurlexMotion === "object") {
    const back = state === "intro" || (shown === "pair" && state === "install");
    MurlexMotion.enter(page.querySelector("[data-mobile-surface]"), back ? "step-back" : "step-forward");
  }
}

function mobileIcon(kind) {
  return kind === "phone"
    ? '<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><rect x="6.5" y="2.5" width="11" height="19" rx="2.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M10.5 18.5h3" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>'
    : '<svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"><rect x="3" y="4.5" width="18" height="12" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M8.5 20h7M12 16.5V20" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>';
}

// The page's frame: static texts only. What comes from the service (names, states, devices) is
// filled in as text by updateMobilePage.
function renderMobilePage() {
  const e = (key) => escapeHtml(t(key));
  const back = `<button type="button" class="text-button mobile-step-back" data-mobile-step="back">${e("返回")}</button>`;
  const steps = `<ol class="mobile-steps">
      <li data-mobile-step-marker="install"><span class="mobile-step-number">1</span>${e("安装Murlex手机端")}</li>
      <li data-mobile-step-marker="pair"><span class="mobile-step-number">2</span>${e("连接新设备")}</li>
    </ol>`;
  const downloads = MOBILE_APP_DOWNLOADS.map((item) => `<div class="mobile-download">
      <img src="${escapeHtml(item.qr)}" alt="${escapeHtml(item.platform)}" width="112" height="112">
      <strong translate="no">${escapeHtml(item.platform)}</strong>
      <button type="button" class="text-button" data-mobile-download="${escapeHtml(item.url)}" translate="no">${escapeHtml(item.url.replace(/^https:\/\//, ""))}</button>
    </div>`).join("");
  return `<div class="settings-page mobile-connection-page" data-mobile-state="intro">
    <div class="mobile-page-surface" data-mobile-surface>
      <section class="mobile-intro" data-mobile-states="intro">
        <div class="mobile-intro-text">
          <p class="mobile-eyebrow">${e("Murlex 手机端")}</p>
          <h2 id="settings-modal-title">${e("让手机与电脑一起工作")}</h2>
          <p class="settings-page-description">${e("手机录音，电脑转写。也可以离线录音，稍后确认上传。")}</p>
          <p class="mobile-platforms" translate="no">iOS · Android</p>
          <div class="mobile-intro-actions">
            <button type="button" class="primary-action" data-mobile-step="install">${e("开始连接")}</button>
            <button type="button" class="secondary" data-mobile-step="pair">${e("已安装，开始配对")}</button>
          </div>
        </div>
        <figure class="mobile-preview" data-mobile-preview><div class="mobile-preview-still" aria-hidden="true">${mobileIcon("phone")}</div></figure>
      </section>
      <section class="mobile-setup" data-mobile-states="install pair">
        ${back}
        <h2>${e("设备连接")}</h2>
        ${steps}
        <details class="mobile-install" data-mobile-install data-mobile-states="install pair">
          <summary>${e("安装Murlex手机端")}</summary>
          <div class="mobile-downloads">${downloads}</div>
        </details>
        <div class="mobile-setup-actions" data-mobile-states="install">
          <button type="button" class="primary-action" data-mobile-step="pair">${e("下一步")}</button>
        </div>
        <div class="mobile-pair-summary" data-mobile-states="pair">
          <strong data-mobile-text="summary"></strong>
          <p data-mobile-text="summary-detail"></p>
          <button type="button" class="primary-action" data-mobile-pair>${e("连接新设备")}</button>
          <p class="mobile-pair-hint">${e("也可扫描二维码或输入配对码。")}</p>
          <div class="mobile-inline-pairing" data-mobile-inline hidden>
            <img class="mobile-qr" data-mobile-inline-qr alt="${e("配对二维码")}">
            <strong class="mobile-pin" data-mobile-inline-pin translate="no"></strong>
            <span class="mobile-countdown" data-mobile-inline-countdown>02:00</span>
            <button type="button" class="secondary" data-mobile-inline-copy>${e("复制配对码")}</button>
            <button type="button" class="secondary" data-mobile-inline-cancel>${e("取消配对")}</button>
          </div>
          <button type="button" class="secondary" data-mobile-step="done">${e("完成")}</button>
        </div>
      </section>
      <section class="mobile-paired" data-mobile-states="paired">
        <header class="settings-page-header"><h2>${e("设备连接")}</h2>
          <p class="mobile-computer-name" data-mobile-text="computer"></p></header>
        <button type="button" class="primary-action" data-mobile-step="pair">${e("连接新设备")}</button>
        <div class="mobile-link" data-mobile-featured data-link="empty" aria-hidden="false">
          <span class="mobile-link-computer">${mobileIcon("computer")}</span>
          <span class="mobile-link-line" aria-hidden="true"></span>
          <span class="mobile-link-phone">${mobileIcon("phone")}</span>
          <span class="mobile-link-text"><strong data-mobile-text="featured-name"></strong>
            <span data-mobile-text="featured-state"></span> <span data-mobile-text="featured-count"></span></span>
        </div>
        <div data-mobile-devices></div>
      </section>
    </div>
    <div class="mobile-service-row">
      <span>${e("手机连接服务")}</span>
      <span class="mobile-service-state" data-mobile-text="service-state"></span>
      <label class="switch"><input type="checkbox" data-mobile-switch aria-label="${e("手机连接服务")}">
        <span data-mobile-text="service-enabled"></span></label>
    </div>
    <p class="mobile-status-line" role="status" data-mobile-text="status-line"></p>
  </div>`;
}

// After the frame is drawn (open, language change): fill it in without sliding, and mount the
// phone demonstration into its figure.
function afterMobilePage(body) {
  mobileConnection.devicesKey = null;
  mobileConnection.shownState = null;
  updateMobilePage();
  renderMobileInline();
  if (typeof MurlexDesktopMobilePreview === "object" && MurlexDesktopMobilePreview) MurlexDesktopMobilePreview.init(body);
}

// Kept for callers that redraw the page after an action.
function rerenderMobilePage() {
  if (typeof settingsSurface !== "object" || settingsSurface.kind !== "device-connection") return false;
  updateMobilePage();
  return Boolean(document.querySelector("#settings-modal .mobile-connection-page"));
}

// The page's own small copy of the pairing code, with its own countdown.
function renderMobileInline() {
  const inline = document.querySelector("#settings-modal [data-mobile-inline]");
  if (!inline) return;
  const pin = mobileConnection.pin;
  inline.hidden = !pin || !mobileConnection.expires;
  if (inline.hidden) return;
  const qr = inline.querySelector("[data-mobile-inline-qr]");
  if (qr.getAttribute("src") !== mobileConnection.qr) qr.src = mobileConnection.qr;
  inline.querySelector("[data-mobile-inline-pin]").textContent = pin;
  inline.querySelector("[data-mobile-inline-countdown]").textContent = mobileCountdownText();
}

// ---- the pairing dialog ----

function mobilePairDialog() {
  const root = document.getElementById("mobile-pair-dialog");
  if (!root) return null;
  if (!root.querySelector(".mobile-pair-panel")) {
    root.innerHTML = `<div class="modal-panel mobile-pair-panel" role="dialog" aria-modal="true" tabindex="-1">
      <header class="mobile-pair-header"><h2>${escapeHtml(t("连接新设备"))}</h2><button type="button" class="icon-button modal-close" data-mobile-cancel aria-label="${escapeHtml(t("取消配对"))}">×</button></header>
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
    // Key presses inside the dialog stay in it, and Tab goes round its controls; Escape is taken
    // before anything else sees it (onMobilePairKey).
    root.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Tab") keepMobilePairTab(event, root);
    });
    root.addEventListener("click", onMobilePairClick);
  }
  return root;
}

// Opens the dialog over whatever is shown and moves the focus into it, remembering where it was
// so that closing can put it back.
function showMobilePairDialog(root) {
  if (!root.hidden) return;
  const active = document.activeElement;
  mobileConnection.returnFocus = active && active !== document.body && !root.contains(active) ? active : null;
  root.hidden = false;
  root.querySelector(".mobile-pair-panel")?.focus({ preventScroll: true });
}

// Tab and Shift+Tab wrap round the dialog's controls (the first-run page behind it is a dialog too,
// so the window's own focus trap cannot be trusted to pick this one).
function keepMobilePairTab(event, root) {
  const controls = Array.from(root.querySelectorAll(".mobile-pair-panel :is(button, input, a[href])"))
    .filter((control) => !control.disabled && control.getClientRects().length > 0);
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  if (!first) { event.preventDefault(); return; }
  if (event.shiftKey && (active === first || !controls.includes(active))) { event.preventDefault(); last.focus(); }
  else if (!event.shiftKey && (active === last || !root.contains(active))) { event.preventDefault(); first.focus(); }
}

// Escape while the dialog is shown cancels pairing and closes only the dialog, wherever the focus
// is (a click on the backdrop leaves it on the page behind).
function onMobilePairKey(event) {
  const root = document.getElementById("mobile-pair-dialog");
  if (event.key !== "Escape" || event.isComposing || !root || root.hidden) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  if (!mobileConnection.closing) stopMobilePairing();
}

// The focus goes back where it was when the dialog opened, unless the user has moved it elsewhere;
// when that control has gone (the phone page moved on to its pairing step), to the phone page's
// pairing button.
function restoreMobilePairFocus(root) {
  const remembered = mobileConnection.returnFocus;
  mobileConnection.returnFocus = null;
  const active = document.activeElement;
  if (active && active !== document.body && !root.contains(active)) return;
  const usable = (element) => element && element.isConnected && !element.disabled && !element.closest("[inert]") && element.getClientRects().length > 0;
  const target = [remembered, document.querySelector("#settings-modal [data-mobile-pair]")].find(usable);
  target?.focus({ preventScroll: true });
}

function mobilePart(name) {
  const root = document.getElementById("mobile-pair-dialog");
  return root ? root.querySelector(`[data-mobile-${name}]`) : null;
}

function renderMobilePairTexts() {
  const root = mobilePairDialog();
  if (!root) return;
  const status = mobileConnection.status || {};
  root.querySelector(".mobile-pair-panel > header h2").textContent = t("连接新设备");
  root.querySelector(".mobile-pair-panel > header [data-mobile-cancel]").setAttribute("aria-label", t("取消配对"));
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
  showMobilePairDialog(root);
}

function showMobileError(error) {
  const text = mobileErrorText(error);
  mobileConnection.message = text;
  const line = mobilePart("error");
  if (line) line.textContent = text;
  updateMobilePage();
}

function renderMobileStatus(status) {
  if (!status || typeof status !== "object") return;
  mobileConnection.status = status;
  renderMobileCard();
  renderMobileEntry();
  renderMobileApproval();
  if (!document.getElementById("mobile-pair-dialog")?.hidden) renderMobilePairTexts();
  mobileConnection.locale = locale;
  updateMobilePage();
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
    // A newer pairing, a step away from pairing, or a closed dialog make this answer void.
    if (revision !== mobileConnection.revision || (refresh && root.hidden)) return;
    renderMobileStatus(answer);
    mobileConnection.expires = Number(answer.expires) || 0;
    mobilePart("retry").hidden = true;
    mobilePart("copy").disabled = false;
    mobilePart("area").hidden = false;
    const qr = String(answer.qr || "");
    // Only an image carried in the answer itself: the page loads nothing from elsewhere.
    mobileConnection.qr = qr.startsWith("data:image/") ? qr : "";
    mobileConnection.pin = String(answer.pin || "");
    mobilePart("qr").src = mobileConnection.qr;
    mobilePart("qr").alt = t("配对二维码");
    mobilePart("pin").textContent = mobileConnection.pin;
    renderMobilePairTexts();
    renderMobileInline();
    showMobilePairDialog(root);
  } catch (error) {
    if (revision !== mobileConnection.revision) return;
    mobileConnection.expires = 0;
    mobileConnection.pin = "";
    renderMobileInline();
    mobilePart("area").hidden = true;
    mobilePart("retry").hidden = false;
    showMobilePairDialog(root);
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

// Voids pairing at once, then lets the dialog leave before it is closed and emptied. The promise
// ends when it is closed.
function closeMobilePairDialog() {
  const root = document.getElementById("mobile-pair-dialog");
  mobileConnection.revision += 1;
  mobileConnection.pairing = false;
  mobileConnection.expires = 0;
  mobileConnection.pin = "";
  renderMobileInline();
  if (mobileConnection.closingPromise) return mobileConnection.closingPromise;
  if (!root || root.hidden) {
    if (root) root.replaceChildren();
    mobileConnection.approvalId = null;
    mobileConnection.returnFocus = null;
    return Promise.resolve();
  }
  mobileConnection.closing = true;
  root.classList.add("is-leaving");
  const wait = typeof MurlexMotion === "object" ? MurlexMotion.duration("exit") : 0;
  mobileConnection.closingPromise = new Promise((resolve) => setTimeout(resolve, wait)).then(() => {
    root.hidden = true;
    root.classList.remove("is-leaving");
    root.replaceChildren();
    restoreMobilePairFocus(root);
    mobileConnection.approvalId = null;
    mobileConnection.closing = false;
    mobileConnection.closingPromise = null;
  });
  return mobileConnection.closingPromise;
}

async function stopMobilePairing() {
  const bridge = mobileBridge();
  refuseMobileApproval();
  const closed = closeMobilePairDialog();
  if (bridge) {
    try { await bridge.mobile.closePairing({}); } catch (error) { showMobileError(error); }
  }
  await closed;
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
    if (allowed) mobileConnection.mobilePageStep = null;
  } catch (error) {
    showMobileError(error);
  }
  const closed = closeMobilePairDialog();
  updateMobilePage();
  await closed;
  refreshMobileStatus();
}

function copyMobileCode() {
  const bridge = mobileBridge();
  bridge?.share?.copyText({ text: mobileConnection.pin }).then(() => showToast(t("已复制到剪贴板")), showMobileError);
}

function onMobilePairClick(event) {
  const target = event.target.closest("button");
  if (!target) return;
  if (target.dataset.mobileAnswer) answerMobileApproval(target.dataset.mobileAnswer === "allow");
  else if (target.hasAttribute("data-mobile-cancel")) stopMobilePairing();
  else if (target.hasAttribute("data-mobile-retry")) closeMobilePairDialog().then(() => pairMobile());
  else if (target.hasAttribute("data-mobile-copy")) copyMobileCode();
}

function tickMobileCountdown() {
  const root = document.getElementById("mobile-pair-dialog");
  if (!mobileConnection.expires || !root || root.hidden) return;
  const countdown = mobilePart("countdown");
  if (countdown) countdown.textContent = mobileCountdownText();
  const inline = document.querySelector("#settings-modal [data-mobile-inline-countdown]");
  if (inline) inline.textContent = mobileCountdownText();
  if (Date.now() >= mobileConnection.expires && !mobileConnection.pairing && !mobileConnection.closing) {
    // The code ran out: a waiting request can no longer become trusted; show a new code.
    mobileConnection.expires = 0;
    refuseMobileApproval();
    pairMobile(true);
  }
}

// The service ended the code on screen (it ran out, a phone was approved or refused, too many
// wrong tries, the service was switched off): the dialog never keeps counting down a dead code.
function onMobilePairingEnded(payload) {
  const root = document.getElementById("mobile-pair-dialog");
  if (!payload || !root || root.hidden) return;
  // Opened only for a request the status showed (the code was given out elsewhere): with the
  // pairing over there is nothing left in it.
  if (!mobileConnection.expires) {
    if (!mobileConnection.pairing) closeMobilePairDialog().then(() => refreshMobileStatus());
    return;
  }
  if (Number(payload.expires) !== mobileConnection.expires || payload.reason === "closed") return;
  mobileConnection.expires = 0;
  renderMobileInline();
  if (payload.reason === "disabled") {
    closeMobilePairDialog();
    refreshMobileStatus();
  } else if (payload.reason === "approved") {
    refreshMobileStatus();
  } else {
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
      await closeMobilePairDialog();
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
      mobileConnection.message = "";
      renderMobileStatus(await bridge.mobile.revoke({ id }));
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
  if (typeof activeView !== "undefined" && activeView === "live" && typeof meetingActive !== "undefined" && meetingActive
      && typeof minimizeMeeting === "function") minimizeMeeting();
  if (typeof showView === "function" && typeof activeView !== "undefined" && activeView !== "settings") await showView("settings");
  if (typeof openModal === "function") await openModal("device-connection");
}

// The settings view's entry: the service state and the way into the phone page.
function renderMobileEntry() {
  const entry = document.getElementById("mobile-connection");
  if (!entry) return;
  if (!entry.querySelector("[data-mobile-manage]")) {
    entry.innerHTML = `<strong class="mobile-entry-title"></strong><span class="mobile-entry-state"></span>
      <button type="button" class="secondary" data-mobile-manage></button>`;
  }
  entry.querySelector(".mobile-entry-title").textContent = t("设备连接");
  entry.querySelector(".mobile-entry-state").textContent = t(mobileConnectionLabel(mobileConnection.status));
  entry.querySelector("[data-mobile-manage]").textContent = t("查看与管理");
}

function onMobilePageClick(event) {
  const target = event.target.closest && event.target.closest("button");
  if (!target) return;
  if (target.hasAttribute("data-mobile-pair")) pairMobile();
  else if (target.dataset.mobileStep) setMobilePageStep(target.dataset.mobileStep);
  else if (target.hasAttribute("data-mobile-revoke")) revokeMobileDevice(target.dataset.mobileRevoke);
  else if (target.hasAttribute("data-mobile-manage")) openMobilePage();
  else if (target.hasAttribute("data-mobile-inline-copy")) copyMobileCode();
  else if (target.hasAttribute("data-mobile-inline-cancel")) stopMobilePairing();
  else if (target.dataset.mobileDownload) {
    const url = target.dataset.mobileDownload;
    if (MOBILE_APP_DOWNLOADS.some((item) => item.url === url)) mobileBridge()?.share?.openExternal({ url }).catch(showMobileError);
  }
}

document.addEventListener("DOMContentLoaded", () => {
  if (!mobileBridge()) return;
  if (typeof registerSettingsKind === "function") registerSettingsKind("device-connection", { render: renderMobilePage, after: afterMobilePage });
  document.getElementById("mobile-nav")?.addEventListener("click", openMobilePage);
  document.addEventListener("click", onMobilePageClick);
  window.addEventListener("keydown", onMobilePairKey, true);
  document.addEventListener("change", (event) => {
    if (event.target.matches && event.target.matches("[data-mobile-switch]")) onMobileSwitch(event.target);
  });
  if (typeof shellEventHandlers === "object") {
    shellEventHandlers["mobile.discovered"]?.push(() => pairMobile());
    shellEventHandlers["mobile.pairing-ended"]?.push(onMobilePairingEnded);
  }
  window.addEventListener("murlex:language-changed", () => {
    const root = document.getElementById("mobile-pair-dialog");
    if (root && !root.hidden) renderMobilePairTexts();
    if (typeof settingsSurface === "object" && settingsSurface.kind === "device-connection" && typeof renderOpenModal === "function") renderOpenModal();
    renderMobileStatus(mobileConnection.status);
  });
  renderMobileEntry();
  refreshMobileStatus();
  mobileConnection.pollTimer = setInterval(refreshMobileStatus, MOBILE_POLL_MS);
  mobileConnection.countdownTimer = setInterval(tickMobileCountdown, 1000);
});
