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

let appActions = {};
let locale = storageGet(storageKeys.language, "zh") || "zh";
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
