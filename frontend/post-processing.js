// Post-meeting processing on the main page: the task-card stack (refinement, summary and
// translation cards beside the mini meeting, the mini player and the download queue), starting and
// following refinements and summaries, and translation of transcript segments with a per-meeting
// gate so a whole-transcript run never interleaves with single requests of the same meeting.
// Texts from meetings, models and errors are set as text; markup is built with safeHtml.
(() => {
  const bridge = () => (typeof window.murlex === "object" && window.murlex !== null ? window.murlex : null);
  const toast = (message, tone = "info") => {
    if (typeof showToast === "function") showToast(message, null, tone);
  };
  const errorMessage = (error) => {
    if (typeof userFacingError === "function") return userFacingError(error);
    return String((error && (error.detail || error.message)) || error || "");
  };
  const detailState = () => (typeof uiData === "object" && uiData && uiData.detail ? uiData.detail : {});
  const openMeetingId = () => (typeof currentMeetingDetail !== "undefined" && currentMeetingDetail && currentMeetingDetail.id != null
    ? String(currentMeetingDetail.id) : "");
  const detailOnScreen = (meetingId) => activeView === "detail" && openMeetingId() === String(meetingId);
  const reducedMotion = () => typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const CARD_ENTER_MS = 160;
  const CARD_EXIT_MS = 120;
  const RESIZE_MS = 180;
  const COMPLETE_HIDE_MS = 10000;
  const TRANSLATION_LIMIT = 4;

  const ICONS = {
    refine: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3 13l7-7M9 3l1 2 2 1-2 1-1 2-1-2-2-1 2-1z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round"/></svg>',
    document: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M4 2h5l3 3v9H4z M9 2v3h3" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/></svg>',
    translate: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M2 4h7M5.5 2v2M4 4c0 3 2 5 4 6M8 4c-.5 3-2.5 5-5 6M9 14l2.5-6 2.5 6M10 12h3" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round"/></svg>',
    info: '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><circle cx="8" cy="8" r="6.25" fill="none" stroke="currentColor" stroke-width="1.4"/><path d="M8 7v4M8 5v.01" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>',
    close: '<svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true"><path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>',
  };

  // ---------------------------------------------------------------------------------------------
  // Bounded concurrency: results keep the input order, and the call never rejects.

  async function mapWithConcurrency(items, limit, worker) {
    const list = Array.from(items || []);
    const results = new Array(list.length);
    let next = 0;
    const runners = Math.max(1, Math.min(Number(limit) || 1, list.length));
    const runner = async () => {
      while (next < list.length) {
        const index = next;
        next += 1;
        try {
          results[index] = { status: "fulfilled", value: await worker(list[index], index) };
        } catch (reason) {
          results[index] = { status: "rejected", reason };
        }
      }
    };
    await Promise.all(list.length ? Array.from({ length: runners }, runner) : []);
    return results;
  }

  // ---------------------------------------------------------------------------------------------
  // Task-card stack

  // Alert cards (a recording that stopped, a failed download) come to the front once, when they
  // appear or turn into an alert again; the user may bring another card forward afterwards.
  const stackState = { front: null, expanded: false, observer: null, syncing: false, alerts: new WeakSet() };
  const stackElement = () => document.getElementById("task-cards");
  const pillElement = () => document.querySelector("#desktop-statusbar .task-summary");

  function stackToggle() {
    let toggle = document.getElementById("task-stack-toggle");
    const stack = stackElement();
    if (!toggle && stack) {
      toggle = document.createElement("button");
      toggle.type = "button";
      toggle.id = "task-stack-toggle";
      toggle.className = "text-button task-stack-toggle";
      toggle.hidden = true;
      toggle.setAttribute("aria-expanded", "false");
      toggle.addEventListener("click", () => setStackExpanded(!stackState.expanded));
      stack.before(toggle);
    }
    return toggle;
  }

  function visibleCards() {
    const stack = stackElement();
    if (!stack) return [];
    return Array.from(stack.children).filter((card) => card.classList.contains("task-card") && !card.hidden && card.dataset.leaving !== "true");
  }

  function cardPercent(card) {
    const total = Number(card.dataset.total) || 100;
    const completed = Number(card.dataset.completed) || 0;
    return Math.max(0, Math.min(100, Math.round((completed / Math.max(1, total)) * 100)));
  }

  function cardHeading(card) {
    const heading = card.querySelector(".task-card-heading, .model-queue-heading, .mini-meeting-title, strong");
    return heading ? heading.textContent.trim() : "";
  }

  function cardFailed(card) {
    return card.dataset.failed === "true" || Boolean(card.querySelector(".model-queue-line.is-failed"));
  }

  function cardStatus(card) {
    if (cardFailed(card)) return t("任务失败");
    if (card.dataset.paused === "true") return t("已暂停");
    if (card.id === "mini-meeting") {
      const clock = card.querySelector(".mini-meeting-timer");
      return clock ? clock.textContent.replace(/^00:/, "") : "";
    }
    if (card.id === "mini-playback") {
      const time = card.querySelector(".mini-playback-time, .player-time");
      return time && time.textContent.trim() ? time.textContent.trim() : "00:00";
    }
    if (Number(card.dataset.total) > 0 || card.dataset.completed !== undefined) return `${cardPercent(card)}%`;
    return t("处理中");
  }

  // The mini meeting is shown only while a meeting is live, and is the user's way back to it: it is
  // never a back card folded behind another one, and nothing of the stack is drawn over it. The
  // other cards take turns at the front beside it, an alert among them.
  const pinnedCard = (card) => card.id === "mini-meeting";

  function syncTaskCardStack(active) {
    if (stackState.syncing) return;
    stackState.syncing = true;
    try {
      const cards = visibleCards();
      cards.forEach((card) => { if (card.dataset.alert !== "true") stackState.alerts.delete(card); });
      const fresh = cards.filter((card) => card.dataset.alert === "true" && !stackState.alerts.has(card));
      fresh.forEach((card) => stackState.alerts.add(card));
      if (active && cards.includes(active)) stackState.front = active;
      else if (fresh.length) stackState.front = fresh[fresh.length - 1];
      if (!cards.includes(stackState.front)) stackState.front = null;
      const front = stackState.front || cards.find((card) => !card.classList.contains("is-back")) || cards[0] || null;
      stackState.front = front;
      const toggle = stackToggle();
      const count = cards.length;
      if (toggle) {
        toggle.hidden = count === 0;
        toggle.textContent = `${t("任务")} · ${count}`;
        toggle.setAttribute("aria-expanded", String(stackState.expanded));
      }
      const stack = stackElement();
      if (stack) stack.classList.toggle("is-collapsed", !stackState.expanded);
      const ratio = front ? Math.max(0, Math.min(1, (Number(front.dataset.completed) || 0) / (Number(front.dataset.total) || 100))) : 0;
      if (typeof appActions === "object" && appActions && typeof appActions.setTaskProgress === "function") appActions.setTaskProgress(ratio);
      cards.forEach((card, index) => {
        const pinned = pinnedCard(card);
        const back = card !== front && !pinned;
        card.classList.toggle("is-back", back);
        card.style.zIndex = String(pinned ? count + 2 : back ? index + 1 : count + 1);
        const percent = `${cardPercent(card)}%`;
        const mini = card.querySelector(".task-card-percent");
        if (mini && mini.textContent !== percent) mini.textContent = percent;
        if (back) {
          if (card.getAttribute("role") !== "button") card.setAttribute("role", "button");
          if (card.tabIndex !== 0) card.tabIndex = 0;
          const label = cardHeading(card) || t("任务");
          if (card.getAttribute("aria-label") !== label) card.setAttribute("aria-label", label);
        } else if (card.getAttribute("role") === "button") {
          card.removeAttribute("role");
          card.removeAttribute("tabindex");
          card.removeAttribute("aria-label");
        }
        card.querySelectorAll(".progress").forEach((bar) => {
          if (bar.getAttribute("role") !== "progressbar") bar.setAttribute("role", "progressbar");
          bar.setAttribute("aria-valuemin", "0");
          bar.setAttribute("aria-valuemax", "100");
          if (card.dataset.completed !== undefined && bar.getAttribute("aria-valuenow") !== String(cardPercent(card))) bar.setAttribute("aria-valuenow", String(cardPercent(card)));
        });
      });
      const pill = pillElement();
      if (pill) {
        pill.hidden = count === 0;
        const status = front ? cardStatus(front) : "";
        const text = `${t("任务")} · ${count}${status ? ` · ${status}` : ""}`;
        if (pill.textContent !== text) pill.textContent = text;
        const failed = cards.filter(cardFailed).length;
        const parts = [t("任务"), String(count), front ? cardHeading(front) : "", status].filter(Boolean);
        if (failed) parts.push(`${t("任务失败")} ${failed}`);
        const label = parts.join(" · ");
        if (pill.getAttribute("title") !== label) pill.setAttribute("title", label);
        if (pill.getAttribute("aria-label") !== label) pill.setAttribute("aria-label", label);
        pill.classList.toggle("is-recording", typeof meetingActive !== "undefined" && Boolean(meetingActive));
        pill.classList.toggle("has-errors", failed > 0);
        pill.setAttribute("aria-expanded", String(stackState.expanded));
      }
    } finally {
      // Our own attribute writes must not run the observer into a loop.
      if (stackState.observer) stackState.observer.takeRecords();
      stackState.syncing = false;
    }
  }

  function setStackExpanded(expanded) {
    stackState.expanded = Boolean(expanded);
    syncTaskCardStack();
    if (stackState.expanded && stackState.front && typeof stackState.front.scrollIntoView === "function") {
      stackState.front.scrollIntoView({ block: "nearest" });
    }
  }

  function collapseTaskStack() {
    if (stackState.expanded) setStackExpanded(false);
  }

  function activateTaskCard(card) {
    if (!card) return;
    const wasBack = card.classList.contains("is-back");
    syncTaskCardStack(card);
    if (wasBack && card.dataset.targetMeetingId) openCardMeeting(card);
  }

  function openCardMeeting(card) {
    const meetingId = card.dataset.targetMeetingId;
    if (!meetingId) return;
    const documentTab = card.id === "summary-progress" ? "summary" : "transcript";
    openMeetingRow(null, meetingId, documentTab);
  }

  function animate(card, keyframes, duration) {
    if (reducedMotion() || typeof card.animate !== "function") return Promise.resolve();
    try {
      return card.animate(keyframes, { duration, easing: "cubic-bezier(.2,.7,.3,1)" }).finished.catch(() => {});
    } catch (_) {
      return Promise.resolve();
    }
  }

  function enterTaskCard(card) {
    if (!card) return;
    card.dataset.leaving = "false";
    card.hidden = false;
    animate(card, [{ opacity: 0, transform: "translateY(6px)" }, { opacity: 1, transform: "none" }], CARD_ENTER_MS);
    syncTaskCardStack(card);
  }

  function revealTaskCard(card) {
    const stack = stackElement();
    if (!card || !stack) return;
    if (card.hidden || card.dataset.leaving === "true" || card.parentElement !== stack) {
      stack.append(card);
      enterTaskCard(card);
    } else {
      syncTaskCardStack(card);
    }
  }

  // Leaves with the exit motion, then is removed (the refinement card, part of the page, hides).
  function removeTaskCard(card) {
    if (!card || card.dataset.leaving === "true") return Promise.resolve();
    card.dataset.leaving = "true";
    syncTaskCardStack();
    return animate(card, [{ opacity: 1 }, { opacity: 0, transform: "translateY(6px)" }], CARD_EXIT_MS).then(() => {
      if (card.dataset.leaving !== "true") return; // revealed again meanwhile
      if (card.id === "refinement-progress") card.hidden = true;
      else card.remove();
      card.dataset.leaving = "false";
      syncTaskCardStack();
    });
  }

  function setTaskCardTarget(card, meetingId) {
    if (!card) return;
    if (meetingId) card.dataset.targetMeetingId = String(meetingId);
    else delete card.dataset.targetMeetingId;
    const button = card.querySelector("[data-task-open]");
    if (button) button.textContent = meetingTitle(meetingId);
  }

  function meetingTitle(meetingId) {
    const id = meetingId == null ? "" : String(meetingId);
    if (!id) return t("会议");
    if (openMeetingId() === id && currentMeetingDetail.title) return String(currentMeetingDetail.title);
    const live = liveMeeting();
    if (live && String(live.id) === id && live.title) return String(live.title);
    const item = typeof uiData === "object" && Array.isArray(uiData.meetings) ? uiData.meetings.find((meeting) => String(meeting.id) === id) : null;
    return item && item.title ? String(item.title) : t("会议");
  }

  function processingCard(id, iconName) {
    let card = document.getElementById(id);
    const stack = stackElement();
    if (!stack) return null;
    if (!card) {
      card = document.createElement("div");
      card.id = id;
      card.className = "task-card processing-card";
      card.hidden = true;
      stack.append(card);
    }
    if (!card.querySelector(".task-card-heading")) {
      card.classList.add("processing-card");
      card.innerHTML = String(safeHtml`<div class="task-card-head"><span class="task-card-icon">${rawHtml(ICONS[iconName] || "")}</span><strong class="task-card-heading"></strong><span class="task-card-percent" hidden></span><div class="task-card-actions"><button type="button" class="text-button" data-task-action="pause" hidden>${t("暂停")}</button><button type="button" class="text-button" data-task-action="minimize">${t("最小化")}</button><button type="button" class="icon-button task-card-close" data-task-action="close" aria-label="${t("关闭")}" title="${t("关闭")}">${rawHtml(ICONS.close)}</button></div></div><button type="button" class="text-button task-card-meeting" data-task-open></button><div class="task-card-label"></div><div class="progress task-card-bar"><span style="width: 0%"></span></div><p class="task-card-status" hidden></p>`);
    }
    return card;
  }

  function setCardProgress(card, percent) {
    const value = Math.max(0, Math.min(100, percent));
    card.dataset.completed = String(value);
    card.dataset.total = "100";
    const fill = card.querySelector(".task-card-bar > span");
    if (fill) fill.style.width = `${value}%`;
  }

  // The close control of a card that holds a service task cancels that task, and says so.
  function labelCardClose(card) {
    const close = card.querySelector('[data-task-action="close"]');
    if (!close) return;
    const label = t(card.dataset.task ? "取消任务" : "关闭");
    close.setAttribute("aria-label", label);
    close.title = label;
  }

  function setCardControllable(card, task, meetingId) {
    const pause = card.querySelector('[data-task-action="pause"]');
    if (task && meetingId) {
      card.dataset.task = task;
      card.dataset.meetingId = String(meetingId);
      card.dataset.paused = "false";
      if (pause) { pause.hidden = false; pause.disabled = false; pause.textContent = t("暂停"); }
    } else {
      delete card.dataset.task;
      delete card.dataset.meetingId;
      if (pause) pause.hidden = true;
    }
    labelCardClose(card);
    const status = card.querySelector(".task-card-status");
    if (status) status.hidden = true;
  }

  // A finished task has nothing to pause: its control leaves instead of staying greyed out.
  function disableCardControls(card) {
    card.querySelectorAll('[data-task-action="pause"]').forEach((button) => { button.disabled = true; button.hidden = true; });
    delete card.dataset.task;
  }

  function setCardPaused(card, paused) {
    card.dataset.paused = paused ? "true" : "false";
    const pause = card.querySelector('[data-task-action="pause"]');
    if (pause) pause.textContent = t(paused ? "继续" : "暂停");
    const status = card.querySelector(".task-card-status");
    if (status) {
      status.hidden = !paused;
      status.textContent = paused ? t("已暂停") : "";
    }
    syncTaskCardStack();
  }

  async function toggleCardPause(card, button) {
    const api = bridge();
    if (!api || !api.task || !card.dataset.task) return;
    const paused = card.dataset.paused === "true";
    button.disabled = true;
    try {
      await api.task[paused ? "resume" : "pause"]({ task: card.dataset.task, meeting_id: card.dataset.meetingId });
    } catch (error) {
      toast(errorMessage(error), "error");
    } finally {
      button.disabled = false;
    }
  }

  function toggleCardMinimized(card) {
    const minimized = !card.classList.contains("is-minimized");
    card.classList.add("is-resizing");
    setTimeout(() => card.classList.remove("is-resizing"), RESIZE_MS);
    card.classList.toggle("is-minimized", minimized);
    const button = card.querySelector('[data-task-action="minimize"]');
    if (button) button.textContent = t(minimized ? "还原" : "最小化");
    const percent = card.querySelector(".task-card-percent");
    if (percent) percent.hidden = !minimized;
    syncTaskCardStack();
  }

  async function dismissTaskCard(card) {
    if (!card) return;
    const api = bridge();
    if (card.id === "refinement-progress") {
      if (card.dataset.complete !== "true") refinement.dismissed = true;
      clearTimeout(refinement.hideTimer);
      const task = card.dataset.task;
      const meetingId = card.dataset.meetingId;
      removeTaskCard(card);
      if (task && meetingId && api && api.task) {
        api.task.cancel({ task, meeting_id: meetingId }).catch((error) => toast(errorMessage(error), "error"));
      }
      return;
    }
    if (card.id === "summary-progress" && card.dataset.task && api && api.task) {
      const close = card.querySelector('[data-task-action="close"]');
      if (close) close.disabled = true;
      const meetingId = card.dataset.meetingId;
      try {
        await api.task.cancel({ task: card.dataset.task, meeting_id: meetingId });
        if (card.dataset.meetingId === meetingId) hideSummaryProgress();
      } catch (error) {
        if (close) close.disabled = false;
        toast(errorMessage(error), "error");
      }
      return;
    }
    if (card.id === "summary-config-card") clearTimeout(summary.configTimer);
    if (card.id === "model-download-queue") return; // the library's own close handles it
    removeTaskCard(card);
  }

  function onStackClick(event) {
    const card = event.target.closest(".task-card");
    if (!card) return;
    if (card.classList.contains("is-back")) {
      event.preventDefault();
      event.stopPropagation();
      activateTaskCard(card);
      return;
    }
    const action = event.target.closest("[data-task-action]");
    if (action && card.contains(action)) {
      const kind = action.getAttribute("data-task-action");
      if (kind === "minimize") toggleCardMinimized(card);
      else if (kind === "close") dismissTaskCard(card);
      else if (kind === "pause") toggleCardPause(card, action);
      else if (kind === "configure") openModal("summary-model");
      return;
    }
    if (event.target.closest("[data-task-open]")) {
      openCardMeeting(card);
      return;
    }
    if (event.target.closest("button, a, input, select, textarea, .task-card-actions")) return;
    if (card.dataset.targetMeetingId) openCardMeeting(card);
  }

  function onStackKeydown(event) {
    const card = event.target.closest && event.target.closest(".task-card.is-back");
    if (!card || event.target !== card) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      activateTaskCard(card);
    }
  }

  function modalBlocksEscape() {
    if (document.querySelector("dialog[open]")) return true;
    const open = Array.from(document.querySelectorAll(".modal-backdrop, .workspace-dialog")).filter((node) => !node.hidden);
    return open.some((node) => !node.matches("[data-settings-page], .settings-modal"));
  }

  function installStack() {
    const stack = stackElement();
    if (!stack || stack.dataset.processingStack) return;
    stack.dataset.processingStack = "true";
    stack.addEventListener("click", onStackClick, true);
    stack.addEventListener("keydown", onStackKeydown);
    const pill = pillElement();
    if (pill) pill.addEventListener("click", () => setStackExpanded(!stackState.expanded));
    document.addEventListener("pointerdown", (event) => {
      if (!stackState.expanded) return;
      const toggle = document.getElementById("task-stack-toggle");
      if (stack.contains(event.target) || (pill && pill.contains(event.target)) || (toggle && toggle.contains(event.target))) return;
      collapseTaskStack();
    });
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || !stackState.expanded || event.defaultPrevented || modalBlocksEscape()) return;
      event.preventDefault();
      collapseTaskStack();
      if (pill && !pill.hidden) pill.focus();
    });
    if (typeof MutationObserver === "function") {
      stackState.observer = new MutationObserver(() => syncTaskCardStack());
      stackState.observer.observe(stack, {
        childList: true, subtree: true, characterData: true,
        attributes: true, attributeFilter: ["hidden", "data-completed", "data-total", "data-paused", "data-failed", "data-alert"],
      });
    }
    syncTaskCardStack();
  }

  // ---------------------------------------------------------------------------------------------
  // Refinement

  const refinement = { title: "", busy: null, dismissed: false, ratio: 0, meetingId: null, complete: true, hideTimer: null, stage: "" };

  function isRefinementTaskRunning() {
    return Boolean(refinement.busy);
  }

  function refinementTitleFor(meetingId) {
    return meetingTitle(meetingId);
  }

  function showRefinementProgress(completed, total, title, meetingId, stage) {
    if (meetingId) {
      refinement.dismissed = false;
      refinement.meetingId = String(meetingId);
      refinement.ratio = 0;
      refinement.complete = false;
    }
    if (refinement.dismissed) return;
    const card = processingCard("refinement-progress", "refine");
    if (!card) return;
    clearTimeout(refinement.hideTimer);
    const known = Number.isFinite(Number(total)) && Number(total) > 0;
    if (known) refinement.ratio = Math.max(refinement.ratio, Math.min(0.99, Math.max(0, Number(completed) / Number(total))));
    if (title) refinement.title = String(title);
    if (stage !== undefined) refinement.stage = stage ? String(stage) : "";
    const percent = Math.round(refinement.ratio * 100);
    card.querySelector(".task-card-heading").textContent = t("精修中");
    const label = refinement.title || t(refinement.stage || "准备中");
    card.querySelector(".task-card-label").innerHTML = renderTaskProgressLabel(label, known || refinement.ratio > 0 ? percent : undefined);
    card.querySelector(".task-card-label").title = t(refinement.stage || "准备中");
    setCardProgress(card, refinement.ratio * 100);
    card.dataset.stage = refinement.stage;
    card.dataset.complete = "false";
    card.dataset.failed = "false";
    if (meetingId) {
      setCardControllable(card, "meeting.refine", meetingId);
      setTaskCardTarget(card, meetingId);
    }
    if (card.hidden || card.dataset.leaving === "true") revealTaskCard(card);
    else syncTaskCardStack();
  }

  function showRefinementComplete() {
    if (refinement.dismissed) {
      refinement.dismissed = false;
      return;
    }
    const card = processingCard("refinement-progress", "refine");
    if (!card) return;
    refinement.complete = true;
    refinement.ratio = 1;
    card.querySelector(".task-card-heading").textContent = `${t("精修完成")} - ${refinement.title}`;
    card.querySelector(".task-card-label").innerHTML = renderTaskProgressLabel(refinement.title || t("精修完成"), 100);
    setCardProgress(card, 100);
    card.dataset.complete = "true";
    disableCardControls(card);
    if (card.hidden) revealTaskCard(card);
    syncTaskCardStack();
    clearTimeout(refinement.hideTimer);
    refinement.hideTimer = setTimeout(() => removeTaskCard(card), COMPLETE_HIDE_MS);
  }

  function hideRefinementProgress(meetingId) {
    const card = document.getElementById("refinement-progress");
    if (!card) return;
    if (meetingId && refinement.meetingId && refinement.meetingId !== String(meetingId)) return;
    clearTimeout(refinement.hideTimer);
    refinement.complete = true;
    removeTaskCard(card);
  }

  function setDetailRefining(meetingId, refining) {
    if (openMeetingId() !== String(meetingId)) return;
    detailState().refineState = refining ? "refining" : "idle";
    renderMeetingDetail();
  }

  function meetingHasUserEdits(record) {
    const lists = [record && record.current_segments, record && record.segments];
    return lists.some((list) => Array.isArray(list) && list.some((segment) => segment && (segment.user_edited || segment.version === "user")));
  }

  function refineWithSelectedModel(speakerCount) {
    const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
    const count = Number(speakerCount);
    const numSpeakers = Number.isInteger(count) && count > 0 ? count : null;
    const start = () => startRefinement(numSpeakers);
    if (record && meetingHasUserEdits(record) && typeof window.openConfirmation === "function") {
      window.openConfirmation(t("重新精修"), t("这场会议有逐句修改。精修可能改变分句边界，这些修改可能会从当前文字稿中消失。原文会保留在本地历史中。"), start);
      return;
    }
    start();
  }

  function startRefinement(numSpeakers) {
    const api = bridge();
    const meetingId = openMeetingId();
    if (!api || !meetingId) return;
    if (refinement.busy) {
      toast(t("error.tasks.running"));
      return;
    }
    const detail = detailState();
    const payload = { meeting_id: meetingId, language: detail.language || "auto" };
    if (numSpeakers) payload.num_speakers = numSpeakers;
    if (detail.refinedModelPinned && detail.refinedModelId) payload.refined_model_id = detail.refinedModelId;
    setDetailRefining(meetingId, true);
    return requestRefinement(payload);
  }

  async function requestRefinement(payload) {
    const api = bridge();
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    if (!api || !meetingId) return null;
    if (refinement.busy) {
      toast(t("error.tasks.running"));
      return null;
    }
    refinement.busy = meetingId;
    const detail = detailState();
    if (openMeetingId() === meetingId) detail.refinementBusy = true;
    try {
      // Without a named model the service picks one; for mixed languages it reads them as mixing
      // with this interface language, as the page's own choice does.
      const body = !payload.refined_model_id && typeof locale === "string" && !payload.interface_language
        ? { ...payload, interface_language: locale } : payload;
      const reply = await api.meeting.refine(body);
      if (reply && Array.isArray(reply.model_required)) {
        // The model library queues the task and runs it again once the models are installed.
        setDetailRefining(meetingId, false);
        return reply;
      }
      if (reply && reply.confirmation_required === "corrections") {
        // Replacements the refinement cannot make again: the user agrees before they are undone.
        setDetailRefining(meetingId, false);
        confirmUncarriedCorrections(payload, Number(reply.replaced) || 0);
      }
      return reply;
    } catch (error) {
      setDetailRefining(meetingId, false);
      hideRefinementProgress(meetingId);
      toast(errorMessage(error), "error");
      return null;
    } finally {
      refinement.busy = null;
      // The mark is the page's (one refinement request at a time): it ends with the request even
      // when another meeting is open by then.
      detail.refinementBusy = false;
      renderMeetingDetail();
      resumeReadyModelTasks();
    }
  }

  function confirmUncarriedCorrections(payload, count) {
    if (typeof window.openConfirmation !== "function") return;
    const meetingId = String(payload.meeting_id);
    const text = tn("这场会议有 {count} 处替换由旧版本完成，无法带到精修后的文字稿中。精修会以新识别的文字取代它们，之后也无法再撤销这些替换。原文会保留在本地历史中。", count);
    window.openConfirmation(t("重新精修"), text, () => {
      setDetailRefining(meetingId, true);
      return requestRefinement({ ...payload, confirm_corrections: true });
    });
  }

  function onRefinementStarted(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    if (!meetingId) return;
    showRefinementProgress(Number(payload.completed) || 0, Number(payload.total) || 100, refinementTitleFor(meetingId), meetingId, payload.stage);
    if (openMeetingId() === meetingId && detailState().refineState !== "refining") setDetailRefining(meetingId, true);
  }

  function onRefinementProgress(payload) {
    if (!payload || String(payload.meeting_id) !== refinement.meetingId || refinement.complete) return;
    showRefinementProgress(Number(payload.completed), Number(payload.total), null, null, payload.stage);
  }

  function onRefinementCancelled(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    hideRefinementProgress(meetingId);
    if (openMeetingId() === meetingId) {
      detailState().refineState = "idle";
      if (payload.meeting) applyBackendDetail(payload.meeting);
      renderMeetingDetail();
    }
    refreshBackendMeetings();
  }

  async function onRefinementReady(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    const api = bridge();
    if (!meetingId || !api) return;
    // The card's short stay starts with the event: the fuller record may be slow to come while the
    // service is busy with what follows a refinement.
    if (refinement.meetingId === meetingId) showRefinementComplete();
    let record = payload.meeting || null;
    try {
      record = await api.meeting.get({ meeting_id: meetingId });
    } catch (_) { /* the event's record will do */ }
    if (record) syncBackendMeeting(record);
    if (openMeetingId() === meetingId && record) {
      detailState().refineState = "idle";
      applyBackendDetail(record);
      renderMeetingDetail();
    }
    translateRefinedTranscript(meetingId);
  }

  function onModelRequired(payload) {
    if (!payload || payload.task !== "meeting.refine") return;
    const meetingId = payload.payload && payload.payload.meeting_id ? String(payload.payload.meeting_id) : "";
    if (meetingId && openMeetingId() === meetingId) {
      detailState().refineState = "idle";
      renderMeetingDetail();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Summaries

  const summary = { revealStarts: new Map(), feedback: null, configTimer: null };
  const SUMMARY_STAGES = {
    "summary.prepare": "正在准备会议纪要",
    "summary.generating": "正在生成摘要",
    "summary.saving": "正在保存会议纪要",
    "summary.verifying": "正在核对来源",
    "summary.extracting": "正在提取要点",
    "summary.assembling": "正在组装纪要",
    "summary.complete": "会议纪要已生成",
  };

  function summaryStageLabel(stage) {
    if (!stage) return t("准备中");
    return SUMMARY_STAGES[stage] ? t(SUMMARY_STAGES[stage]) : String(stage);
  }

  function summaryCardText(card) {
    const stage = card.dataset.stage || "";
    const completed = Number(card.dataset.rawCompleted) || 0;
    const total = Number(card.dataset.rawTotal) || 0;
    const complete = stage === "summary.complete";
    card.querySelector(".task-card-heading").textContent = t(complete ? "会议纪要已生成" : "会议纪要");
    const percent = total ? Math.min(1, completed / total) * 100 : undefined;
    card.querySelector(".task-card-label").innerHTML = renderTaskProgressLabel(summaryStageLabel(stage), percent);
  }

  function showSummaryProgress(completed = 0, total = 100, stage = "summary.prepare", meetingId) {
    if (meetingId) {
      summaryDraftProgress = { completed: 0, total: 100, stage: "summary.prepare", parts_done: 0, parts_total: 0, preview: [], draft_summary: null };
      summary.revealStarts = new Map();
      summaryGeneratingMeetingId = String(meetingId);
      refreshOpenSummary(meetingId);
    }
    const card = processingCard("summary-progress", "document");
    if (!card) return;
    card.dataset.stage = stage || "";
    card.dataset.rawCompleted = String(Number(completed) || 0);
    card.dataset.rawTotal = String(Number(total) || 0);
    summaryCardText(card);
    setCardProgress(card, Number(total) ? Math.min(1, (Number(completed) || 0) / Number(total)) * 100 : 0);
    card.dataset.complete = "false";
    card.dataset.failed = "false";
    if (meetingId) {
      setCardControllable(card, "summary.generate", meetingId);
      setTaskCardTarget(card, meetingId);
      const close = card.querySelector('[data-task-action="close"]');
      if (close) close.disabled = false;
    }
    if (card.hidden || card.dataset.leaving === "true") revealTaskCard(card);
    else syncTaskCardStack();
  }

  // The open detail's summary follows the run: generating with its progress while it lasts, the
  // stored summary (or none) once it ended, however it ended.
  function refreshOpenSummary(meetingId) {
    if (openMeetingId() !== String(meetingId)) return;
    detailState().summary = detailSummaryFrom(currentMeetingDetail);
    renderMeetingDetail();
  }

  function hideSummaryProgress() {
    const meetingId = summaryGeneratingMeetingId;
    summaryGeneratingMeetingId = undefined;
    summaryDraftProgress = undefined;
    if (meetingId) refreshOpenSummary(meetingId);
    const card = document.getElementById("summary-progress");
    if (card) removeTaskCard(card);
  }

  function showSummaryComplete() {
    const card = document.getElementById("summary-progress");
    const meetingId = summaryGeneratingMeetingId;
    summaryGeneratingMeetingId = undefined;
    summaryDraftProgress = undefined;
    if (meetingId) refreshOpenSummary(meetingId);
    if (!card) return;
    card.dataset.stage = "summary.complete";
    card.dataset.rawCompleted = "1";
    card.dataset.rawTotal = "1";
    summaryCardText(card);
    setCardProgress(card, 100);
    card.dataset.complete = "true";
    disableCardControls(card);
    syncTaskCardStack();
    setTimeout(() => { if (card.dataset.complete === "true") removeTaskCard(card); }, COMPLETE_HIDE_MS);
  }

  function summaryBlockedByRecording() {
    return typeof meetingActive !== "undefined" && Boolean(meetingActive);
  }

  function currentSummarySettings(settings) {
    if (settings && typeof settings === "object") return settings;
    const configured = summaryRequestConfig();
    return configured && typeof configured === "object" ? configured : null;
  }

  function summaryLanguage(language) {
    if (language) return language;
    const config = currentSummaryConfig();
    return (config && config.language) || locale;
  }

  function localModelMissing(settings) {
    if (!settings || settings.provider !== "built-in") return false;
    const catalogue = typeof modelCatalog !== "undefined" && Array.isArray(modelCatalog) ? modelCatalog : [];
    const entry = catalogue.find((model) => model && model.id === settings.model);
    return Boolean(entry) && entry.status !== "ready";
  }

  // In the open meeting's detail the notice goes into its feedback box; elsewhere the settings
  // module shows it as a card of its own.
  function showConfigurationNotice(meetingId, error) {
    const hasSummary = openMeetingId() === String(meetingId) && Boolean(detailState().summary && String(detailState().summary.markdown || "").trim());
    const notice = typeof window.showSummaryConfigCard === "function" ? window.showSummaryConfigCard(error, { hasSummary }) : null;
    if (!detailOnScreen(meetingId)) return;
    dismissSummaryConfigCard();
    setSummaryFeedback(meetingId, (notice && notice.title) || t("配置纪要模型"), (notice && notice.detail) || (error ? errorMessage(error) : ""), true);
  }

  function clearSummaryFeedback() {
    setSummaryFeedback(null);
  }

  function setSummaryFeedback(meetingId, title, detail, configure = false) {
    summary.feedback = meetingId ? { meetingId: String(meetingId), title, detail, configure } : null;
    syncProcessingSummaryFeedback();
  }

  // The open meeting's feedback box; the settings module may own this name, and then calls ours.
  function syncProcessingSummaryFeedback() {
    const box = document.querySelector("#detail-view [data-summary-feedback]");
    if (!box) return;
    const feedback = summary.feedback;
    if (!feedback || feedback.meetingId !== openMeetingId()) {
      if (box.dataset.owner === "processing") { box.hidden = true; box.replaceChildren(); delete box.dataset.owner; }
      return;
    }
    box.dataset.owner = "processing";
    box.hidden = false;
    box.innerHTML = String(safeHtml`<span class="summary-feedback-icon">${rawHtml(ICONS.info)}</span><div class="summary-feedback-text"><strong>${feedback.title}</strong>${feedback.detail ? safeHtml`<p>${feedback.detail}</p>` : ""}</div>${feedback.configure ? safeHtml`<button type="button" class="ui-button" data-summary-configure>${t("配置模型")}</button>` : ""}<button type="button" class="icon-button" data-summary-feedback-close aria-label="${t("关闭")}" title="${t("关闭")}">${rawHtml(ICONS.close)}</button>`);
  }

  async function generateMeetingSummary(meetingId, settings, language) {
    const id = meetingId == null ? openMeetingId() : String(meetingId);
    if (!id) return null;
    if (summaryBlockedByRecording()) {
      toast(t("error.summary.live_meeting"));
      return null;
    }
    if (summaryGeneratingMeetingId) {
      toast(t("正在生成会议纪要，请稍候。"));
      return null;
    }
    const api = bridge();
    if (!api || !api.summary) return null;
    const connection = currentSummarySettings(settings);
    const lang = summaryLanguage(language);
    if (!connection || localModelMissing(connection)) {
      if (connection && connection.provider === "built-in") {
        queueModelTask("summary.generate", { meeting_id: id, language: lang }, [connection.model].filter(Boolean));
      }
      showConfigurationNotice(id, null);
      return null;
    }
    setSummaryFeedback(null);
    showSummaryProgress(0, 100, "summary.prepare", id);
    const payload = {
      meeting_id: id,
      provider: connection.provider,
      ...(connection.endpoint ? { endpoint: connection.endpoint } : {}),
      model: connection.model,
      format: connection.format,
      key_reference: connection.keyReference || connection.key_reference || "",
      language: lang,
      consent: true,
    };
    try {
      const reply = await api.summary.generate(payload);
      if (reply && reply.configuration_required) {
        if (summaryGeneratingMeetingId === id) hideSummaryProgress();
        showConfigurationNotice(id, null);
        return reply;
      }
      if (reply && reply.cancelled) {
        if (summaryGeneratingMeetingId === id) hideSummaryProgress();
        return reply;
      }
      const configCard = document.getElementById("summary-config-card");
      if (configCard) dismissTaskCard(configCard);
      toast(t("会议纪要已生成"));
      return reply;
    } catch (error) {
      if (summaryGeneratingMeetingId === id) hideSummaryProgress();
      const authentication = typeof window.isSummaryAuthenticationError === "function" && window.isSummaryAuthenticationError(error);
      if (authentication) {
        showConfigurationNotice(id, error);
      } else {
        const hasSummary = openMeetingId() === id && detailState().summary && String(detailState().summary.markdown || "").trim();
        setSummaryFeedback(id, t(hasSummary ? "会议纪要生成失败，已保留现有纪要。" : "会议纪要生成失败"), errorMessage(error));
        if (!detailOnScreen(id)) toast(errorMessage(error), "error");
      }
      return null;
    } finally {
      resumeReadyModelTasks();
    }
  }

  function onSummaryStarted(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    if (!meetingId) return;
    if (summaryGeneratingMeetingId === meetingId) {
      showSummaryProgress(Number(payload.completed) || 0, Number(payload.total) || 100, payload.stage || "summary.prepare");
      return;
    }
    showSummaryProgress(Number(payload.completed) || 0, Number(payload.total) || 100, payload.stage || "summary.prepare", meetingId);
  }

  function onSummaryProgress(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    if (!meetingId) return;
    if (summaryGeneratingMeetingId && summaryGeneratingMeetingId !== meetingId) return;
    if (!summaryGeneratingMeetingId) showSummaryProgress(0, 100, payload.stage || "summary.prepare", meetingId);
    summaryDraftProgress = { ...(summaryDraftProgress || {}), ...payload };
    showSummaryProgress(Number(payload.completed) || 0, Number(payload.total) || 100, payload.stage || (summaryDraftProgress && summaryDraftProgress.stage));
    if (!detailOnScreen(meetingId) || detailState().summaryEditing) return;
    const detail = detailState();
    const progress = summaryDraftProgress;
    if (payload.draft_summary && typeof payload.draft_summary === "object") {
      detail.summary = { ...(detail.summary || {}), ...payload.draft_summary, generating: true, progress };
      renderMeetingDetail();
    } else if (detail.summary && typeof detail.summary === "object") {
      detail.summary.generating = true;
      detail.summary.progress = progress;
      const points = document.querySelector("#detail-view .summary-preliminary");
      const markup = typeof renderSummaryProgressBody === "function" ? renderSummaryProgressBody(progress) : "";
      if (!points || points.outerHTML !== markup) renderMeetingDetail();
    }
    revealSummaryUpdates(false);
  }

  async function onSummaryReady(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    if (!meetingId) return;
    if (summaryGeneratingMeetingId && summaryGeneratingMeetingId !== meetingId) return;
    const card = document.getElementById("summary-progress");
    if (card && card.dataset.meetingId === meetingId) showSummaryComplete();
    else { summaryGeneratingMeetingId = undefined; summaryDraftProgress = undefined; }
    const api = bridge();
    if (openMeetingId() === meetingId && api) {
      try {
        const record = await api.meeting.get({ meeting_id: meetingId });
        if (record && payload.summary_stale !== undefined) record.correction = { ...(record.correction || {}), summary_stale: Boolean(payload.summary_stale) };
        if (openMeetingId() === meetingId && typeof window.applyBackendDetail === "function") window.applyBackendDetail(record);
        renderMeetingDetail();
        revealSummaryUpdates(true);
      } catch (error) {
        toast(errorMessage(error), "error");
      }
    }
  }

  // A summary rewritten elsewhere (a glossary review): shown only on the meeting's open detail while
  // nothing is edited and no summary is generating, then revealed like a finished one.
  function revealRevisedSummary(meetingId, revised) {
    const id = String(meetingId);
    const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
    if (!record || !revised || typeof revised !== "object" || !detailOnScreen(id) || summaryGeneratingMeetingId) return false;
    const detail = detailState();
    if (detail.summaryEditing || detail.notesEditing || detail.transcriptEditing) return false;
    const summaryRecord = revised.data && typeof revised.data === "object" ? revised : { ...(record.summary || {}), data: revised };
    applyBackendDetail({ ...record, summary: summaryRecord });
    revealSummaryUpdates(true);
    return true;
  }

  function onSummaryFinished(payload) {
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    const card = document.getElementById("summary-progress");
    const unfinished = !card || card.dataset.complete !== "true";
    if (summaryGeneratingMeetingId === meetingId && unfinished) {
      hideSummaryProgress();
      return;
    }
    if (card && card.dataset.meetingId === meetingId && unfinished) removeTaskCard(card);
  }

  function onTaskStatus(payload) {
    if (!payload) return;
    for (const card of visibleCards()) {
      if (card.dataset.task === payload.task && card.dataset.meetingId === String(payload.meeting_id)) setCardPaused(card, payload.status === "paused");
    }
  }

  // New summary lines fade in once: their start times are remembered across redraws.
  function revealSummaryUpdates(final) {
    if (reducedMotion()) return;
    const body = document.querySelector("#detail-view .detail-summary-body");
    if (!body) return;
    const elements = Array.from(body.querySelectorAll("li, p, h1, h2, h3, td")).filter((node) => !node.closest(".evidence-claim") && !node.hidden);
    const seen = new Map();
    const fresh = [];
    for (const element of elements) {
      const text = element.textContent.trim();
      const base = `${element.tagName}\u0000${text}`;
      const occurrence = (seen.get(base) || 0) + 1;
      seen.set(base, occurrence);
      const key = `${base}\u0000${occurrence}`;
      if (!summary.revealStarts.has(key)) fresh.push([key, element]);
    }
    const interval = fresh.length ? Math.min(60, 850 / fresh.length) : 0;
    const now = performance.now();
    fresh.forEach(([key, element], index) => {
      summary.revealStarts.set(key, now + index * interval);
      if (typeof element.animate === "function") {
        element.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 220, delay: index * interval, easing: "cubic-bezier(.2,.7,.3,1)", fill: "backwards" });
      }
    });
    if (final) body.querySelectorAll(".summary-time, .evidence-claim, .evidence-small").forEach((node) => {
      if (typeof node.animate === "function") node.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 340, fill: "backwards" });
    });
  }

  // ---------------------------------------------------------------------------------------------
  // Translation

  const translation = {
    segments: new Map(), // JSON [meeting id, segment id] -> snapshot
    whole: new Set(),
    live: new Map(), // meeting id -> {targetLanguage, count}
    waiters: new Map(),
  };
  const segmentKey = (meetingId, segmentId) => JSON.stringify([String(meetingId), String(segmentId)]);

  function isMeetingTranslationPending(meetingId) {
    const id = String(meetingId);
    if (translation.whole.has(id) || translation.live.has(id)) return true;
    for (const key of translation.segments.keys()) if (JSON.parse(key)[0] === id) return true;
    return false;
  }

  function isSegmentTranslationPending(meetingId, segmentId) {
    const id = String(meetingId);
    return translation.whole.has(id) || translation.live.has(id) || translation.segments.has(segmentKey(id, segmentId));
  }

  function wakeTranslationWaiters(meetingId) {
    const list = translation.waiters.get(String(meetingId)) || [];
    translation.waiters.delete(String(meetingId));
    for (const wake of list) wake();
  }

  async function acquireTranscriptTranslation(meetingId) {
    const id = String(meetingId);
    while (isMeetingTranslationPending(id)) {
      await new Promise((resolve) => {
        if (!translation.waiters.has(id)) translation.waiters.set(id, []);
        translation.waiters.get(id).push(resolve);
      });
    }
    translation.whole.add(id);
    syncDetailTranslationPending();
  }

  function releaseTranscriptTranslation(meetingId) {
    translation.whole.delete(String(meetingId));
    syncDetailTranslationPending();
    wakeTranslationWaiters(meetingId);
  }

  function syncDetailTranslationPending() {
    const meetingId = openMeetingId();
    if (!meetingId) return;
    const pending = isMeetingTranslationPending(meetingId);
    detailState().translationPending = pending;
    const root = document.getElementById("detail-view");
    if (!root) return;
    root.querySelectorAll("[data-segment-id]").forEach((row) => {
      const busy = isSegmentTranslationPending(meetingId, row.getAttribute("data-segment-id"));
      row.toggleAttribute("data-translation-pending", busy);
      row.querySelectorAll('[data-segment-action="translate"]').forEach((tool) => {
        tool.disabled = busy;
        tool.setAttribute("aria-busy", String(busy));
        const label = t(busy ? "正在翻译字幕" : "翻译");
        tool.title = label;
        tool.setAttribute("aria-label", label);
      });
    });
    root.querySelectorAll("[data-translation-toggle], .translation-menu-toggle").forEach((toggle) => { toggle.disabled = pending; });
  }

  const segmentsOf = (record) => (record && Array.isArray(record.current_segments) ? record.current_segments : (record && Array.isArray(record.segments) ? record.segments : []));

  function segmentPayload(segment) {
    return {
      text: String(segment.text ?? ""),
      start_ms: Number(segment.start_ms) || 0,
      end_ms: Number(segment.end_ms) || 0,
      speaker: segment.speaker || "",
      track: segment.track || "mic",
      revision: Number(segment.revision) || 0,
    };
  }

  function applySegmentTranslation(meetingId, snapshot, reply) {
    if (!reply || reply.cancelled || typeof reply.translation !== "string") return false;
    if (String(reply.meeting_id) !== String(meetingId) || String(reply.segment_id) !== String(snapshot.id)) return false;
    const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
    if (!record || String(record.id) !== String(meetingId)) return false;
    const current = segmentsOf(record).find((segment) => String(segment.id) === String(snapshot.id));
    if (!current || current.text !== snapshot.text || current.version !== snapshot.version || (current.revision ?? 0) !== (snapshot.revision ?? 0)) return false;
    for (const name of ["segments", "current_segments", "original_segments"]) {
      const list = Array.isArray(record[name]) ? record[name] : [];
      for (const segment of list) if (String(segment.id) === String(snapshot.id) && segment.text === snapshot.text) segment.translation = reply.translation;
    }
    const stale = record.correction && Array.isArray(record.correction.stale_translations) ? record.correction.stale_translations : null;
    if (stale) record.correction.stale_translations = stale.filter((id) => String(id) !== String(snapshot.id));
    const detail = detailState();
    for (const name of ["transcript", "refinedTranscript", "originalTranscript"]) {
      for (const row of Array.isArray(detail[name]) ? detail[name] : []) {
        if (row && String(row.segmentId) === String(snapshot.id)) { row.translation = reply.translation; row.translationStale = false; }
      }
    }
    document.querySelectorAll(`#detail-view [data-segment-id="${CSS.escape(String(snapshot.id))}"]`).forEach((row) => {
      if (row.querySelector(".segment-text-field")) return;
      const text = row.querySelector(".segment-text");
      if (text && text.textContent.trim() !== snapshot.text.trim()) return;
      let line = row.querySelector(".segment-translation");
      if (!line) {
        line = document.createElement("p");
        line.className = "segment-translation";
        (text || row).after(line);
      }
      line.textContent = reply.translation;
    });
    return true;
  }

  async function translateTranscriptSegment(meetingId, segmentId, target) {
    const api = bridge();
    const record = typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null;
    const segment = record && String(record.id) === String(meetingId)
      ? segmentsOf(record).find((entry) => String(entry.id) === String(segmentId)) : null;
    if (!segment || !target || !api || !api.translation) return false;
    if (isSegmentTranslationPending(meetingId, segmentId) || translation.whole.has(String(meetingId)) || translation.live.has(String(meetingId))) return false;
    const snapshot = { id: segment.id, text: segment.text, version: segment.version, revision: segment.revision ?? 0 };
    const key = segmentKey(meetingId, segmentId);
    translation.segments.set(key, snapshot);
    syncDetailTranslationPending();
    try {
      const reply = await api.translation.generate({
        meeting_id: String(meetingId), segment_id: String(segmentId), segment: segmentPayload(segment), target_language: target, consent: true,
      });
      return applySegmentTranslation(meetingId, snapshot, reply);
    } catch (error) {
      if (openMeetingId() === String(meetingId)) toast(`${t("翻译失败")}: ${errorMessage(error)}`, "error");
      return false;
    } finally {
      translation.segments.delete(key);
      syncDetailTranslationPending();
      wakeTranslationWaiters(meetingId);
    }
  }

  // Every language option but the first, no-translation entry, named in the interface language.
  function translationLanguages() {
    return MurlexI18n.languageOptions(locale, t, false).slice(1);
  }

  function closeTranslationMenu() {
    document.querySelectorAll(".segment-translation-menu").forEach((menu) => menu.remove());
  }

  function openSegmentTranslation(meetingId, segmentId, anchor) {
    if (isSegmentTranslationPending(meetingId, segmentId)) return;
    const detail = detailState();
    if (detail.translationTarget) {
      translateTranscriptSegment(meetingId, segmentId, detail.translationTarget);
      return;
    }
    closeTranslationMenu();
    const menu = document.createElement("div");
    menu.className = "segment-translation-menu";
    menu.setAttribute("role", "menu");
    menu.setAttribute("aria-label", t("翻译"));
    menu.innerHTML = String(safeHtml`${translationLanguages().map((option) => safeHtml`<button type="button" role="menuitem" data-translation-language="${option.value}">${option.label}</button>`)}`);
    document.body.append(menu);
    const box = anchor && anchor.getBoundingClientRect ? anchor.getBoundingClientRect() : { left: 0, right: 0, top: 0, bottom: 0 };
    const height = menu.offsetHeight || 0;
    const below = box.bottom + height + 8 <= window.innerHeight;
    menu.style.position = "fixed";
    menu.style.top = `${below ? box.bottom + 4 : Math.max(4, box.top - height - 4)}px`;
    menu.style.left = `${Math.max(4, box.right - (menu.offsetWidth || 0))}px`;
    const items = () => Array.from(menu.querySelectorAll("[role=menuitem]"));
    menu.addEventListener("click", (event) => {
      const item = event.target.closest("[data-translation-language]");
      if (!item) return;
      closeTranslationMenu();
      detail.translationTarget = item.getAttribute("data-translation-language");
      translateTranscriptSegment(meetingId, segmentId, detail.translationTarget);
    });
    menu.addEventListener("keydown", (event) => {
      const list = items();
      const at = list.indexOf(document.activeElement);
      let next = null;
      if (event.key === "ArrowDown") next = list[(at + 1) % list.length];
      else if (event.key === "ArrowUp") next = list[(at - 1 + list.length) % list.length];
      else if (event.key === "Home") next = list[0];
      else if (event.key === "End") next = list[list.length - 1];
      else if (event.key === "Escape") { closeTranslationMenu(); if (anchor) anchor.focus(); }
      if (next) { event.preventDefault(); next.focus(); }
    });
    const closeOnPressOutside = (event) => {
      if (menu.contains(event.target)) return;
      document.removeEventListener("pointerdown", closeOnPressOutside);
      menu.remove();
    };
    setTimeout(() => { if (menu.isConnected) document.addEventListener("pointerdown", closeOnPressOutside); }, 0);
    const first = items()[0];
    if (first) first.focus();
  }

  function languageName(code) {
    try {
      const names = new Intl.DisplayNames([MurlexLocaleData.localeTags ? MurlexLocaleData.localeTags[locale] || locale : locale], { type: "language" });
      return names.of(code) || code;
    } catch (_) {
      return code;
    }
  }

  function translationCard(target, done, total) {
    const card = processingCard("translation-progress", "translate");
    if (!card) return null;
    card.querySelector(".task-card-heading").textContent = `${t("正在翻译字幕")} · ${languageName(target)}`;
    const percent = total ? Math.round((done / total) * 100) : 0;
    card.querySelector(".task-card-label").innerHTML = renderTaskProgressLabel(languageName(target), percent);
    setCardProgress(card, percent);
    if (card.hidden || card.dataset.leaving === "true") revealTaskCard(card);
    return card;
  }

  async function translateAll(meetingId, segments, target, onDone) {
    const api = bridge();
    const failures = [];
    await mapWithConcurrency(segments, TRANSLATION_LIMIT, async (segment) => {
      const snapshot = { id: segment.id, text: segment.text, version: segment.version, revision: segment.revision ?? 0 };
      try {
        const reply = await api.translation.generate({
          meeting_id: String(meetingId), segment_id: String(segment.id), segment: segmentPayload(segment), target_language: target, consent: true,
        });
        applySegmentTranslation(meetingId, snapshot, reply);
      } catch (error) {
        failures.push(error);
      } finally {
        if (onDone) onDone();
      }
    });
    return failures;
  }

  async function refetchAndApply(meetingId) {
    const api = bridge();
    try {
      const record = await api.meeting.get({ meeting_id: String(meetingId) });
      if (openMeetingId() !== String(meetingId)) return;
      applyCorrectionMeeting(record);
    } catch (_) { /* the page keeps what it shows */ }
  }

  async function translateLatestTranscript(target, meeting) {
    const record = meeting || (typeof currentMeetingDetail !== "undefined" ? currentMeetingDetail : null);
    const api = bridge();
    const segments = segmentsOf(record).filter((segment) => String(segment.text || "").trim());
    if (!record || !segments.length || !target || !api || !api.translation) return false;
    const meetingId = String(record.id);
    if (isMeetingTranslationPending(meetingId)) return false;
    translation.whole.add(meetingId);
    try {
      const detail = detailState();
      if (openMeetingId() === meetingId) {
        detail.translationTarget = target;
        detail.translationPending = true;
        renderMeetingDetail();
      }
      syncDetailTranslationPending();
      let done = 0;
      const card = translationCard(target, 0, segments.length);
      if (card) setTaskCardTarget(card, meetingId);
      const failures = await translateAll(meetingId, segments, target, () => {
        done += 1;
        translationCard(target, done, segments.length);
      });
      if (card) setTimeout(() => removeTaskCard(card), COMPLETE_HIDE_MS);
      if (failures.length) toast(`${t("翻译失败")}: ${errorMessage(failures[0])}`, "error");
      await refetchAndApply(meetingId);
      return failures.length === 0;
    } finally {
      releaseTranscriptTranslation(meetingId);
    }
  }

  async function translateRefinedTranscript(meetingId) {
    const api = bridge();
    if (!api || !api.translation) return;
    await acquireTranscriptTranslation(meetingId);
    try {
      const record = await api.meeting.get({ meeting_id: String(meetingId) });
      if (!record || !record.target_language) return;
      const segments = segmentsOf(record).filter((segment) => String(segment.text || "").trim());
      const failures = await translateAll(meetingId, segments, record.target_language);
      if (failures.length) toast(`${t("翻译失败")}: ${errorMessage(failures[0])}`, "error");
      await refetchAndApply(meetingId);
    } catch (_) {
      /* the refined transcript stays untranslated */
    } finally {
      releaseTranscriptTranslation(meetingId);
    }
  }

  // Caption messages about the live meeting go to the caption window only while it shows that meeting.
  function sendCaptionMessage(message) {
    const captions = bridge() && bridge().floatingCaption;
    if (!captions || typeof captions.update !== "function") return;
    if (!document.querySelector('#live-view .floating-caption-toggle[aria-pressed="true"]')) return;
    captions.update(message).catch(() => {});
  }

  // The meeting being recorded (the recording client's record) and its live translation target.
  function liveMeeting() {
    const client = window.murlexClient && window.murlexClient.state ? window.murlexClient.state : null;
    return client && client.meeting && client.meeting.id != null ? client.meeting : null;
  }

  function liveTranslationTarget() {
    const meeting = liveMeeting();
    return meeting && meeting.target_language ? String(meeting.target_language) : null;
  }

  async function translateSettledTranscriptSegment(payload, targetLanguage) {
    const api = bridge();
    const meetingId = payload && payload.meeting_id ? String(payload.meeting_id) : "";
    const segmentId = payload ? String(payload.segment_id ?? payload.id ?? "") : "";
    if (!api || !api.translation || !meetingId || !segmentId || !targetLanguage) return;
    sendCaptionMessage({ segmentId, translationPending: true });
    const batch = translation.live.get(meetingId);
    const blocked = translation.whole.has(meetingId) || [...translation.segments.keys()].some((key) => JSON.parse(key)[0] === meetingId)
      || (batch && batch.targetLanguage !== targetLanguage);
    try {
      if (blocked) {
        await acquireTranscriptTranslation(meetingId);
        try {
          const record = await api.meeting.get({ meeting_id: meetingId });
          const segment = segmentsOf(record).find((entry) => String(entry.id) === segmentId);
          const recording = Boolean(liveMeeting()) && String(liveMeeting().id) === meetingId;
          const target = recording ? liveTranslationTarget() || targetLanguage : record && record.target_language;
          if (segment && target) {
            await api.translation.generate({ meeting_id: meetingId, segment_id: segmentId, segment: segmentPayload(segment), target_language: target, consent: true });
          }
        } finally {
          releaseTranscriptTranslation(meetingId);
        }
        return;
      }
      const live = translation.live.get(meetingId) || { targetLanguage, count: 0 };
      live.count += 1;
      translation.live.set(meetingId, live);
      syncDetailTranslationPending();
      try {
        await api.translation.generate({ meeting_id: meetingId, segment_id: segmentId, segment: segmentPayload(payload), target_language: targetLanguage, consent: true });
      } finally {
        live.count -= 1;
        if (live.count <= 0) translation.live.delete(meetingId);
        syncDetailTranslationPending();
        wakeTranslationWaiters(meetingId);
      }
    } catch (error) {
      toast(`${t("翻译失败")}: ${errorMessage(error)}`, "error");
    }
  }



  // ---------------------------------------------------------------------------------------------
  // Language changes and wiring

  function refreshLocalizedTaskCards() {
    const refine = document.getElementById("refinement-progress");
    if (refine && refine.querySelector(".task-card-heading")) {
      if (refinement.complete && refine.dataset.complete === "true") {
        refine.querySelector(".task-card-heading").textContent = `${t("精修完成")} - ${refinement.title}`;
      } else if (!refine.hidden) {
        refine.querySelector(".task-card-heading").textContent = t("精修中");
        refine.querySelector(".task-card-label").innerHTML = renderTaskProgressLabel(refinement.title || t(refinement.stage || "准备中"), Math.round(refinement.ratio * 100));
      }
    }
    const summaryCard = document.getElementById("summary-progress");
    if (summaryCard && summaryCard.querySelector(".task-card-heading")) summaryCardText(summaryCard);
    document.querySelectorAll(".processing-card").forEach((card) => {
      const minimize = card.querySelector('[data-task-action="minimize"]');
      if (minimize) minimize.textContent = t(card.classList.contains("is-minimized") ? "还原" : "最小化");
      const pause = card.querySelector('[data-task-action="pause"]');
      const paused = card.dataset.paused === "true";
      if (pause) pause.textContent = t(paused ? "继续" : "暂停");
      labelCardClose(card);
    });
    syncTaskCardStack();
  }

  function onDetailClick(event) {
    if (event.target.closest("[data-summary-feedback-close]")) {
      setSummaryFeedback(null);
      return;
    }
    if (event.target.closest("[data-summary-configure]")) {
      setSummaryFeedback(null);
      openModal("summary-model");
      return;
    }
    // "Generate summary" and the rows' translate tools are dispatched by the detail view's own
    // click handler; handling them here as well opened two menus and started two runs.
  }

  function wire() {
    installStack();
    const detail = document.getElementById("detail-view");
    if (detail) detail.addEventListener("click", onDetailClick);
    window.addEventListener("murlex:language-changed", refreshLocalizedTaskCards);
    if (typeof shellEventHandlers !== "object" || !shellEventHandlers) return;
    const add = (type, handler) => {
      if (!Array.isArray(shellEventHandlers[type])) shellEventHandlers[type] = [];
      shellEventHandlers[type].push(handler);
    };
    add("refinement.started", onRefinementStarted);
    add("refinement.progress", onRefinementProgress);
    add("refinement.cancelled", onRefinementCancelled);
    add("refinement.ready", onRefinementReady);
    add("summary.started", onSummaryStarted);
    add("summary.progress", onSummaryProgress);
    add("summary.ready", onSummaryReady);
    add("summary.finished", onSummaryFinished);
    add("task.status", onTaskStatus);
    add("model.required", onModelRequired);
  }

  // Runs before the shell's own start-up (this script loads first), so the handlers are in the
  // shell's table when it subscribes.
  document.addEventListener("DOMContentLoaded", wire);

  const api = {
    mapWithConcurrency, syncTaskCardStack, activateTaskCard, enterTaskCard, dismissTaskCard, revealTaskCard, setTaskCardTarget,
    refreshLocalizedTaskCards, collapseTaskStack, showRefinementProgress, showRefinementComplete, hideRefinementProgress,
    showSummaryProgress, hideSummaryProgress, showSummaryComplete, generateMeetingSummary, clearSummaryFeedback, revealRevisedSummary, refineWithSelectedModel, requestRefinement,
    isRefinementTaskRunning, translateLatestTranscript, translateRefinedTranscript, translateSettledTranscriptSegment,
    translateTranscriptSegment, openSegmentTranslation, isMeetingTranslationPending, isSegmentTranslationPending,
    syncDetailTranslationPending, acquireTranscriptTranslation, releaseTranscriptTranslation, revealSummaryUpdates,
  };
  Object.assign(window, api);
  // The settings module keeps its own notice in step under the same name: both run.
  const settingsFeedback = typeof window.syncSummaryFeedback === "function" ? window.syncSummaryFeedback : null;
  window.syncSummaryFeedback = () => {
    if (settingsFeedback) settingsFeedback();
    syncProcessingSummaryFeedback();
  };
  window.murlexPostProcessing = Object.freeze({ ...api, state: { refinement, summary, translation, stack: stackState } });
})();
