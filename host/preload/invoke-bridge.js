// Murlex preload bridge, upper layer: the window.murlex API. The host pastes this text into the
// command table in place of its marker, so ipcRenderer, contextBridge, webUtils, process and
// controlErrorOf are the command table's.
const handlers = new Map();

// A control error object becomes a plain object so that code, detail and any further members
// survive into page code (an Error would drop them).
function call(channel) {
  return (payload = {}) => ipcRenderer.invoke(channel, payload).then((result) => {
    const info = controlErrorOf(result);
    if (info) throw Object.assign({ message: info.code }, info);
    return result;
  });
}

function group(table) {
  const out = {};
  for (const [member, channel] of Object.entries(table)) out[member] = call(channel);
  return out;
}

ipcRenderer.on("murlex:event", (_event, envelope) => {
  const set = handlers.get(envelope.type);
  if (!set) return;
  for (const handler of Array.from(set)) {
    try {
      handler(envelope.payload);
    } catch (error) {
      console.error("murlex event handler failed for " + envelope.type, error);
    }
  }
});

const meeting = group({
  start: "meeting.start", import: "meeting.import", importCancel: "meeting.import-cancel", audio: "meeting.audio",
  pause: "meeting.pause", reconfigure: "meeting.reconfigure", stop: "meeting.stop", list: "meeting.list",
  search: "meeting.search", get: "meeting.get", update: "meeting.update", delete: "meeting.delete", restore: "meeting.restore",
  purge: "meeting.purge", refine: "meeting.refine", markdownTarget: "meeting.markdown-target",
  syncMarkdown: "meeting.sync-markdown", export: "meeting.export", exportMany: "meeting.export-many",
  exportBundle: "meeting.export-bundle", share: "meeting.share",
});
meeting.selectAudio = function selectAudio(file) {
  const selectAudioCall = call("meeting.select-audio");
  return selectAudioCall(arguments.length > 0 ? { path: webUtils.getPathForFile(file) } : {});
};
meeting.noteImage = group({ save: "meeting.note-image.save" });

const summary = group({ test: "summary.test", generate: "summary.generate", save: "summary.save" });
summary.config = group({ get: "summary.config.get", save: "summary.config.save" });

const floatingCaption = group({
  show: "floating-caption.show", close: "floating-caption.close", update: "floating-caption.update",
  move: "floating-caption.move", setAlwaysOnTop: "floating-caption.set-always-on-top",
});

const api = {
  platform: process.platform,
  // The desktop's interface language as the host reads it ("de", "en", ...; "" when the host does
  // not say): the web view's navigator.language does not follow it.
  systemLocale: typeof window.__MURLEX_SYSTEM_LOCALE__ === "string" ? window.__MURLEX_SYSTEM_LOCALE__ : "",
  agent: { settings: group({ get: "agent.settings.get", save: "agent.settings.save" }) },
  mobile: group({
    startCapture: "mobile.start-capture", pauseCapture: "mobile.pause-capture",
    previewCapture: "mobile.preview-capture", stop: "mobile.stop", finishReceived: "mobile.finish-received",
    approve: "mobile.approve", access: "mobile.access", proposals: "mobile.proposals",
    resolveProposal: "mobile.resolve-proposal", status: "mobile.status", pair: "mobile.pair",
    closePairing: "mobile.close-pairing", disable: "mobile.disable", revoke: "mobile.revoke",
  }),
  initialize: call("app.initialize"),
  maintain: call("app.maintain"),
  appInfo: group({ version: "app.version" }),
  prompts: group({ get: "prompts.get", save: "prompts.save" }),
  desktop: group({
    preferences: "desktop.preferences.get", editShortcuts: "desktop.shortcuts.edit",
    rememberCapture: "desktop.capture.remember", show: "desktop.show",
    savePreferences: "desktop.preferences.save", publish: "desktop.publish", publishLevel: "desktop.level",
    state: "desktop.state", meetingPrompt: "desktop.meeting-prompt", meetingApp: "desktop.meeting-app",
    action: "desktop.action", complete: "desktop.complete", expand: "desktop.expand", move: "desktop.move",
  }),
  update: group({ check: "update.check", install: "update.install" }),
  permissions: group({
    status: "permissions.status", requestMicrophone: "permissions.request-microphone",
    requestScreen: "permissions.request-screen",
    openMicrophoneSettings: "permissions.open-microphone-settings",
    openScreenSettings: "permissions.open-screen-settings",
  }),
  meeting,
  share: {
    ...group({
      cloud: "share.cloud", groupSummary: "share.group-summary", copyText: "share.copy-text",
      openExternal: "share.open-external", file: "share.file", system: "share.system",
    }),
    service: group({ get: "share.service.get", save: "share.service.save" }),
  },
  speaker: group({ rename: "speaker.rename" }),
  glossary: group({
    list: "glossary.list", source: "glossary.source", audio: "glossary.audio",
    review: "glossary.review", update: "glossary.update",
  }),
  workspace: group({
    list: "workspace.list", get: "workspace.get", create: "workspace.create", update: "workspace.update",
    delete: "workspace.delete", assign: "workspace.assign", terms: "workspace.terms",
    saveTerm: "workspace.term.save",
  }),
  speakerProfile: group({
    list: "speaker-profile.list", samples: "speaker-profile.samples", enroll: "speaker-profile.enroll",
    verify: "speaker-profile.verify", deleteSample: "speaker-profile.sample-delete",
    delete: "speaker-profile.delete", rename: "speaker-profile.rename",
  }),
  storage: group({
    clear: "storage.clear", cleanup: "storage.cleanup", open: "storage.open",
    locations: "storage.locations", chooseFolder: "storage.choose-folder",
    setupLocations: "storage.setup-locations",
  }),
  advancedSettings: group({ get: "settings.advanced.get", save: "settings.advanced.save" }),
  metrics: group({ record: "metrics.record" }),
  segment: group({
    speaker: "segment.speaker", saveText: "segment.text", correction: "segment.correction",
    addProfileSample: "segment.speaker-profile-sample",
  }),
  models: group({
    list: "models.list", download: "models.download", pause: "models.pause",
    cancel: "models.cancel", delete: "models.delete",
  }),
  task: group({ pause: "task.pause", resume: "task.resume", cancel: "task.cancel" }),
  summary,
  aiAssist: { config: group({ get: "ai-assist.config.get", save: "ai-assist.config.save" }) },
  aiNote: group({
    start: "ai-note.start", stop: "ai-note.stop", typing: "ai-note.typing",
    request: "ai-note.request", dismiss: "ai-note.dismiss", reconfigure: "ai-note.reconfigure",
  }),
  translation: group({ generate: "translation.generate" }),
  showItem: call("shell.showItem"),
  audioUrl: call("audio.url"),
  floatingCaption,
  closeFloatingCaption: call("floating-caption.close"),
  setFloatingCaptionAlwaysOnTop: call("floating-caption.set-always-on-top"),
  onFloatingCaptionUpdate(handler) {
    const listener = (_event, data) => handler(data);
    ipcRenderer.on("floating-caption:update", listener);
    return () => ipcRenderer.removeListener("floating-caption:update", listener);
  },
  on(type, handler) {
    if (!handlers.has(type)) handlers.set(type, new Set());
    const set = handlers.get(type);
    set.add(handler);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      set.delete(handler);
      if (set.size === 0 && handlers.get(type) === set) handlers.delete(type);
    };
  },
};

contextBridge.exposeInMainWorld("murlex", api);
