// Phone recordings on the page, fed by every phone service status (mobile-connection.js calls
// renderMobileCapture): the prepare page's list of capture phones, the status bar card while a
// phone session is pending, and the live view of a phone meeting, whose time is the phone's
// (samples received at 16 kHz), not the page's clock. Device names and errors are set as text.
(() => {
  const PHONE_SAMPLE_RATE = 16000;
  const adopting = new Set();

  const bridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);

  function mobileSessionLabel(session, status) {
    if (session.ended) return "电脑处理中";
    const owner = ((status && status.devices) || []).find((device) => device.id === session.owner);
    if (!owner || !owner.connected) return "连接中断 · 等待补传";
    if (session.state === "disk_full") return "磁盘已满，录音已停止";
    if (session.state === "paused" || session.state === "interrupted") return "手机已暂停";
    if (session.state === "starting") return "等待手机开始录音";
    return "手机录音中";
  }

  function renderCaptureCard(status, session) {
    const card = document.getElementById("mobile-nav");
    if (!card || !session) return;
    const label = t(mobileSessionLabel(session, status));
    const devices = status.devices || [];
    const names = devices.filter((device) => device.connected).map((device) => String(device.name ?? ""));
    const owner = devices.find((device) => device.id === session.owner);
    if (owner && !names.includes(String(owner.name ?? ""))) names.push(String(owner.name ?? ""));
    const parts = [t("设备连接"), label, ...names];
    if (session.error) parts.push(t(String(session.error)));
    const text = card.querySelector(".mobile-nav-status");
    if (text) text.textContent = label;
    card.title = parts.join(" · ");
    card.setAttribute("aria-label", card.title);
  }

  // A phone meeting this page does not hold yet (the phone started it): taken over while it records.
  function adoptPhoneSession(session) {
    const api = bridge();
    if (!api || !api.meeting || adopting.has(session.id) || typeof adoptMobileMeeting !== "function") return;
    adopting.add(session.id);
    api.meeting.get({ meeting_id: session.id })
      .then((meeting) => { if (meeting && meeting.status === "recording") adoptMobileMeeting(meeting); })
      .catch(() => {})
      .finally(() => adopting.delete(session.id));
  }

  function renderLiveSession(status, session) {
    const recorder = window.murlexClient;
    if (!recorder || !session) return;
    const held = recorder.state.meeting ? String(recorder.state.meeting.id) : null;
    if (held !== String(session.id)) { adoptPhoneSession(session); return; }
    if (session.desktopCapture) {
      const pause = document.querySelector(".pause-button");
      if (pause) {
        pause.dataset.paused = String(session.state === "paused" || session.state === "interrupted");
        pause.disabled = Boolean(session.ended || session.stopRequested || session.state === "starting" || session.state === "disk_full");
        if (typeof renderPauseButton === "function") renderPauseButton();
      }
    }
    document.querySelector(".live-transcript")?.classList.toggle("is-finishing", Boolean(session.ended || session.stopRequested));
    if (typeof showPhoneClock === "function") showPhoneClock(Math.floor((Number(session.samples) || 0) / PHONE_SAMPLE_RATE));
    const label = t(mobileSessionLabel(session, status));
    const badge = document.querySelector(".live-badge");
    if (badge) badge.textContent = session.error ? t(String(session.error)) : label;
    const mini = document.getElementById("mini-meeting");
    if (mini) { mini.title = label; mini.setAttribute("aria-label", label); }
  }

  function renderMobileCapture(status) {
    if (!status || typeof status !== "object") return;
    const devices = Array.isArray(status.devices) ? status.devices : [];
    if (typeof updateCapturePhones === "function") {
      updateCapturePhones(devices.filter((device) => device.connected).map((device) => ({ id: device.id, name: String(device.name ?? ""), captureReady: Boolean(device.captureReady) })));
    }
    const session = (Array.isArray(status.sessions) ? status.sessions : []).find((item) => item && !item.finished) || null;
    if (!session) return;
    renderCaptureCard(status, session);
    renderLiveSession(status, session);
  }

  Object.assign(window, { renderMobileCapture, mobileSessionLabel });
})();
