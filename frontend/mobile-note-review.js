// Note versions sent from a paired phone: the control service keeps each as a proposal; here the
// user compares it with the computer's notes and takes one of them. Nothing is applied over notes
// that changed since the user looked at them.

const MOBILE_NOTE_RECHECK = "电脑笔记已更新，请重新核对。";
const MOBILE_NOTE_EDITING = "请先保存或取消电脑上的笔记编辑。";
// Images of the meeting's own attachments only: murlex-note://<meeting id>/<uuid>.<ext>.
const MOBILE_NOTE_IMAGE = /!\[([^\]\n]*)\]\((murlex-note:\/\/([^/\s)]+)\/([^\s)]+))\)/g;
const MOBILE_NOTE_FILE = /^[0-9a-f-]{36}\.(png|jpe?g|webp|gif)$/;

const mobileNoteReview = {
  proposals: [],
  preview: null, // {proposal, expected, liveText}
  readVersion: 0,
  listVersion: 0,
  busy: false,
  open: false,
  message: "",
  returnFocus: null,
};

function mobileNoteBridge() {
  const bridge = typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null;
  return bridge && bridge.mobile && typeof bridge.mobile.proposals === "function" ? bridge : null;
}

function mobileNoteErrorText(error) {
  const detail = error && error.detail ? String(error.detail) : "";
  const message = error && error.message ? String(error.message) : "";
  return t(detail || message || "error.operation_failed");
}

function mobileNoteAsksRecheck(error) {
  return /重新核对/.test(`${error && error.message ? error.message : ""} ${error && error.detail ? error.detail : ""}`);
}

function mobileDetailEditing(meetingId) {
  return typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && String(currentMeetingDetail.id) === String(meetingId)
    && typeof uiData === "object" && uiData.detail && uiData.detail.notesEditing === true;
}

function mobileLiveNotes(meetingId) {
  return typeof isLiveMeeting === "function" && isLiveMeeting(meetingId) && typeof currentNotesMarkdown === "function" ? currentNotesMarkdown() : null;
}

// Notes as text nodes, with the meeting's own note images as images; anything else (an image of
// another meeting, an outside address) stays text, so showing a proposal loads nothing.
function renderMobileNoteColumn(target, notes, meetingId) {
  target.replaceChildren();
  const text = String(notes ?? "");
  if (!text) { target.textContent = "—"; return; }
  let last = 0;
  for (const match of text.matchAll(MOBILE_NOTE_IMAGE)) {
    if (match[3] !== String(meetingId) || !MOBILE_NOTE_FILE.test(match[4])) continue;
    if (match.index > last) target.append(document.createTextNode(text.slice(last, match.index)));
    const image = document.createElement("img");
    image.src = match[2];
    image.alt = match[1];
    image.className = "mobile-note-image";
    target.append(image);
    last = match.index + match[0].length;
  }
  if (last < text.length) target.append(document.createTextNode(text.slice(last)));
}

function renderMobileNotesButton() {
  const button = document.getElementById("mobile-notes-pending");
  if (!button) return;
  const count = mobileNoteReview.proposals.length;
  button.hidden = count === 0;
  button.textContent = `${t("手机笔记更新")} · ${count}`;
}

function mobileNoteDialog() {
  const root = document.getElementById("mobile-dialog");
  if (!root) return null;
  if (!root.querySelector(".mobile-note-review")) {
    root.replaceChildren();
    const panel = document.createElement("div");
    panel.className = "mobile-note-review";
    panel.setAttribute("role", "dialog");
    panel.setAttribute("aria-modal", "true");
    panel.innerHTML = `
      <header><h2 data-mobile-note="title"></h2><button type="button" data-mobile-note="close"></button></header>
      <select data-mobile-note="choice"></select>
      <div class="mobile-note-columns">
        <section><h3 data-mobile-note="desk-title"></h3><div class="mobile-note-text" data-mobile-note="desk"></div></section>
        <section><h3 data-mobile-note="phone-title"></h3><div class="mobile-note-text" data-mobile-note="phone"></div></section>
      </div>
      <p class="mobile-note-message" data-mobile-note="message" role="status"></p>
      <div class="ui-dialog-actions">
        <button type="button" class="secondary" data-mobile-note="keep"></button>
        <button type="button" class="primary-action" data-mobile-note="accept"></button>
      </div>`;
    root.append(panel);
    panel.querySelector('[data-mobile-note="close"]').addEventListener("click", closeMobileNoteReview);
    panel.querySelector('[data-mobile-note="keep"]').addEventListener("click", () => resolveMobileProposal(false));
    panel.querySelector('[data-mobile-note="accept"]').addEventListener("click", () => resolveMobileProposal(true));
    panel.querySelector('[data-mobile-note="choice"]').addEventListener("change", (event) => {
      const chosen = mobileNoteReview.proposals.find((item) => item.id === event.target.value);
      if (chosen && !mobileNoteReview.busy) readMobileProposal(chosen);
    });
  }
  return root;
}

function renderMobileNoteReview() {
  renderMobileNotesButton();
  const root = mobileNoteReview.open ? mobileNoteDialog() : null;
  if (!root) return;
  const part = (name) => root.querySelector(`[data-mobile-note="${name}"]`);
  const { preview, proposals, busy } = mobileNoteReview;
  part("title").textContent = t("手机笔记更新");
  part("close").textContent = t("关闭");
  part("desk-title").textContent = t("电脑笔记");
  part("phone-title").textContent = t("手机笔记");
  part("keep").textContent = t("保留电脑笔记");
  part("accept").textContent = t("采用手机笔记");
  const choice = part("choice");
  choice.replaceChildren(...proposals.map((item) => {
    const option = document.createElement("option");
    option.value = item.id;
    option.textContent = `${item.meeting_title || ""} · ${item.device_name || ""}`;
    return option;
  }));
  if (preview) choice.value = preview.proposal.id;
  choice.disabled = busy || proposals.length < 2;
  const meetingId = preview ? preview.proposal.meeting_id : null;
  renderMobileNoteColumn(part("desk"), preview ? preview.expected : "", meetingId);
  renderMobileNoteColumn(part("phone"), preview ? preview.proposal.notes : "", meetingId);
  const editing = preview && mobileDetailEditing(meetingId);
  part("message").textContent = editing ? t(MOBILE_NOTE_EDITING) : mobileNoteReview.message;
  part("keep").disabled = busy || !preview;
  part("accept").disabled = busy || !preview || Boolean(editing);
  const opening = root.hidden;
  root.hidden = false;
  // The review takes the focus when it opens (its close button), so the keyboard is in it at once.
  if (opening || !root.contains(document.activeElement)) part("close").focus({ preventScroll: true });
}

async function refreshMobileProposals() {
  const bridge = mobileNoteBridge();
  if (!bridge) return;
  const version = ++mobileNoteReview.listVersion;
  let list;
  try {
    list = await bridge.mobile.proposals({});
  } catch (error) {
    if (version === mobileNoteReview.listVersion && mobileNoteReview.open) {
      mobileNoteReview.message = mobileNoteErrorText(error);
      renderMobileNoteReview();
    }
    return;
  }
  if (version !== mobileNoteReview.listVersion) return;
  mobileNoteReview.proposals = Array.isArray(list) ? list.filter((item) => item && typeof item.id === "string") : [];
  if (!mobileNoteReview.open) { renderMobileNotesButton(); return; }
  if (!mobileNoteReview.proposals.length) { closeMobileNoteReview(); return; }
  const shown = mobileNoteReview.preview && mobileNoteReview.proposals.find((item) => item.id === mobileNoteReview.preview.proposal.id);
  if (shown || mobileNoteReview.busy) renderMobileNoteReview(); else readMobileProposal(mobileNoteReview.proposals[0]);
}

async function readMobileProposal(proposal, message = "") {
  const bridge = mobileNoteBridge();
  if (!bridge) return;
  const version = ++mobileNoteReview.readVersion;
  const meetingId = String(proposal.meeting_id);
  mobileNoteReview.preview = null;
  mobileNoteReview.message = message;
  renderMobileNoteReview();
  try {
    // Unsaved live notes are saved first, so the comparison is with what the service holds.
    if (mobileLiveNotes(meetingId) !== null && typeof liveNotesState === "object") {
      const text = currentNotesMarkdown();
      if (text !== liveNotesState.baseline && typeof persistNotes === "function") await persistNotes(meetingId, text).catch(() => {});
      await liveNotesState.chain;
    }
    const liveText = mobileLiveNotes(meetingId);
    const record = await bridge.meeting.get({ meeting_id: meetingId });
    if (version !== mobileNoteReview.readVersion || !mobileNoteReview.open) return;
    mobileNoteReview.preview = { proposal, expected: String((record && record.notes) ?? ""), liveText };
  } catch (error) {
    if (version !== mobileNoteReview.readVersion) return;
    mobileNoteReview.message = mobileNoteErrorText(error);
  }
  renderMobileNoteReview();
}

function setLiveEditorNotes(text) {
  setLiveNotesMarkdown(text);
}

function applyAcceptedMobileNotes(meetingId, result, liveText) {
  const now = mobileLiveNotes(meetingId);
  if (now !== null) {
    if (now === liveText) {
      setLiveEditorNotes(result);
      liveNotesState.base = result;
      liveNotesState.baseline = result;
    } else if (liveText !== null && now.startsWith(liveText)) {
      // Text appended meanwhile (an accepted suggestion) goes after the phone's notes.
      const appended = now.slice(liveText.length);
      const gap = liveText === "" && result !== "" && !/^[\r\n]/.test(appended) ? "\n\n" : "";
      const combined = `${result}${gap}${appended}`;
      setLiveEditorNotes(combined);
      liveNotesState.base = result;
      liveNotesState.baseline = result;
      if (typeof persistNotes === "function") persistNotes(meetingId, combined, result).catch(() => {});
    } else if (typeof showToast === "function") {
      showToast(t(MOBILE_NOTE_RECHECK), null, "error");
    }
  }
  if (typeof onMobileCollaboration === "function" && !mobileDetailEditing(meetingId)) onMobileCollaboration({ meeting_id: meetingId, notes: result });
}

async function resolveMobileProposal(accept) {
  const bridge = mobileNoteBridge();
  const preview = mobileNoteReview.preview;
  if (!bridge || !preview || mobileNoteReview.busy) return;
  const { proposal, expected, liveText } = preview;
  const meetingId = String(proposal.meeting_id);
  if (accept && mobileDetailEditing(meetingId)) {
    mobileNoteReview.message = t(MOBILE_NOTE_EDITING);
    renderMobileNoteReview();
    return;
  }
  if (accept && liveText !== null && mobileLiveNotes(meetingId) !== liveText) {
    await readMobileProposal(proposal, t(MOBILE_NOTE_RECHECK));
    return;
  }
  mobileNoteReview.busy = true;
  renderMobileNoteReview();
  let failure = null;
  try {
    const result = await bridge.mobile.resolveProposal({ id: proposal.id, meeting_id: meetingId, accept, expected_notes: expected });
    if (accept && result && result.state === "accepted") applyAcceptedMobileNotes(meetingId, String(result.notes ?? ""), liveText);
  } catch (error) {
    failure = error;
  } finally {
    mobileNoteReview.busy = false;
  }
  if (failure) await readMobileProposal(proposal, mobileNoteAsksRecheck(failure) ? t(MOBILE_NOTE_RECHECK) : mobileNoteErrorText(failure));
  await refreshMobileProposals();
}

function openMobileNoteReview() {
  if (!mobileNoteBridge() || mobileNoteReview.busy || !mobileNoteReview.proposals.length) return;
  if (!mobileNoteReview.open) {
    const active = document.activeElement;
    mobileNoteReview.returnFocus = active && active !== document.body ? active : document.getElementById("mobile-notes-pending");
  }
  mobileNoteReview.open = true;
  mobileNoteReview.message = "";
  readMobileProposal(mobileNoteReview.proposals[0]);
}

function closeMobileNoteReview() {
  mobileNoteReview.open = false;
  mobileNoteReview.readVersion += 1; // a read in progress is void
  mobileNoteReview.preview = null;
  const root = document.getElementById("mobile-dialog");
  const inside = Boolean(root && (root.contains(document.activeElement) || document.activeElement === document.body));
  if (root) { root.hidden = true; root.replaceChildren(); }
  renderMobileNotesButton();
  // The focus goes back to what opened the review, or to the pending-notes button while it shows.
  const opener = mobileNoteReview.returnFocus;
  mobileNoteReview.returnFocus = null;
  if (!inside) return;
  const pending = document.getElementById("mobile-notes-pending");
  const target = opener && opener.isConnected && opener.getClientRects().length ? opener : pending && !pending.hidden ? pending : null;
  target?.focus({ preventScroll: true });
}

// Escape closes the review wherever the focus is, as the topmost surface of the window.
function onMobileNoteReviewKey(event) {
  const root = document.getElementById("mobile-dialog");
  if (event.key !== "Escape" || event.isComposing || !mobileNoteReview.open || !root || root.hidden) return;
  if (!root.querySelector(".mobile-note-review") || document.querySelector("#mobile-pair-dialog:not([hidden])")) return;
  event.preventDefault();
  event.stopPropagation();
  closeMobileNoteReview();
}

document.addEventListener("DOMContentLoaded", () => {
  if (!mobileNoteBridge()) return;
  document.getElementById("mobile-notes-pending")?.addEventListener("click", openMobileNoteReview);
  document.addEventListener("keydown", onMobileNoteReviewKey, true);
  if (typeof shellEventHandlers === "object") shellEventHandlers["mobile.collaboration"]?.push(() => refreshMobileProposals());
  window.addEventListener("focus", () => refreshMobileProposals());
  window.addEventListener("murlex:language-changed", () => renderMobileNoteReview());
  refreshMobileProposals();
});
