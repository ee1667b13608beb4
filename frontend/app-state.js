// Shared mutable state of the main page. Loaded first; depends on no other front-end file.
// View modules read and write these names; behaviour lives elsewhere.

// Every local-storage key of the front end. Values are strings (JSON where noted).
const storageKeys = Object.freeze({
  language: "murlex-language",
  theme: "murlex-theme",
  updatePolicy: "murlex-update-policy", // JSON
  whatsNewSeen: "murlex-whatsnew-seen",
  onboardingComplete: "murlex-onboarding-complete",
  chinaModelSource: "murlex-china-model-source",
  preferredRefinedModel: "murlex-preferred-refined-model", // JSON
  micDevice: "murlex-mic-device",
  systemAudioConfirmed: "murlex-system-audio-confirmed",
  meetingsCache: "murlex-meetings-v1", // JSON
  activeWorkspace: "murlex-active-workspace",
  legacySummaryConfig: "murlex-summary-config",
  webkitSettingsImported: "murlex-webkit-settings-imported",
});

// Storage can be unavailable (disabled, full, sandboxed): a failed read gives the default and a
// failed write leaves the in-memory value for this session.
function storageGet(key, fallback = null) {
  try {
    const value = window.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch (_) {
    return fallback;
  }
}

function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, String(value));
    return true;
  } catch (_) {
    return false;
  }
}

function storageRemove(key) {
  try {
    window.localStorage.removeItem(key);
    return true;
  } catch (_) {
    return false;
  }
}

function storageGetJson(key, fallback) {
  const text = storageGet(key, null);
  if (text === null) return fallback;
  try {
    return JSON.parse(text);
  } catch (_) {
    return fallback;
  }
}

// The meeting list cache seeds the library before the first paint; it is trusted for 5 minutes.
const MEETINGS_CACHE_MAX_AGE_MS = 5 * 60 * 1000;

function readMeetingsCache(now = Date.now()) {
  const cached = storageGetJson(storageKeys.meetingsCache, null);
  const fresh = cached && typeof cached === "object" && Array.isArray(cached.meetings)
    && Number.isFinite(cached.savedAt) && now - cached.savedAt <= MEETINGS_CACHE_MAX_AGE_MS && now >= cached.savedAt;
  if (fresh) return cached.meetings;
  if (storageGet(storageKeys.meetingsCache, null) !== null) storageRemove(storageKeys.meetingsCache);
  return null;
}

function writeMeetingsCache(meetings, now = Date.now()) {
  const kept = (Array.isArray(meetings) ? meetings : []).filter((meeting) => meeting && !meeting.deleted);
  return storageSet(storageKeys.meetingsCache, JSON.stringify({ savedAt: now, meetings: kept }));
}

// Meeting language → recognition model id, written only on an explicit choice.
function readPreferredRefinedModels() {
  const map = storageGetJson(storageKeys.preferredRefinedModel, {});
  return map && typeof map === "object" && !Array.isArray(map) ? map : {};
}

function writePreferredRefinedModel(language, modelId) {
  const map = readPreferredRefinedModels();
  map[language] = modelId;
  return storageSet(storageKeys.preferredRefinedModel, JSON.stringify(map));
}

let appActions = {};
// The desktop's language as the host reports it through the bridge ("" without one).
function hostSystemLocale() {
  const bridge = typeof window === "object" ? window.murlex : null;
  return bridge && typeof bridge.systemLocale === "string" ? bridge.systemLocale : "";
}

// The interface language: the one chosen last; before any was chosen (the first run), the system's
// language as the host reports it, so that the page shows and publishes the language the first-run
// flow preselects; without a host, Chinese.
let locale = storageGet(storageKeys.language, "") || hostSystemLocale() || "zh";
let activeView = "home";
let pageTransition = null;
let pageTransitionRevision = 0;
let viewReturnFocus = new Map();
let activeLibraryNav = "all-meetings";
let meetingActive = false;
let editingMeetingIndex = null;
let detailActiveTab = "summary";
let currentMeetingDetail = null;
let inlineSummaryEditor = null;
let detailNotesEditor = null;
// The notes editor of the live view, mounted with the view (live-view.js).
let liveNotesEditor = null;
let modelCatalog = [];
let summaryGeneratingMeetingId;
let summaryDraftProgress;
let seconds = 0;
let timer;
let progress = document.getElementById("progress");
let playerAudio = new Audio();
let playbackStarted = false;
let followPlaybackTranscript = true;
let desktopPreferences = null;
let desktopSaveError = "";
let desktopSavedMeeting = null;
let desktopPublishTimer;
let desktopLevel = 0;
let desktopLevelAt = 0;
let desktopLevelSentAt = 0;
let desktopSettingsBusy = false;
let quickRecordingBusy = false;
let aiSuggestionAccepting = false;
let aiSuggestionDraftKey = null;
