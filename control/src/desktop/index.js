'use strict';
// The desktop companion: the recording capsule, the meeting prompt and the floating caption
// windows, the tray menu, the global shortcuts, the close and quit flow, and meeting detection.
//
// The recording itself lives in the main page. The small windows and the tray never touch it:
// their requests become "desktop.action" events for the main page (relay.js); what the page
// publishes ("desktop.publish", "desktop.level") is relayed to the capsule with the capsule
// window's own placement members. Each part is a module of its own; this file puts them together
// and holds the table of what the domain answers.
const { refused, reporters, recordingOf } = require('./common');
const { Preferences } = require('./preferences');
const { createScreen } = require('./screen');
const { createMainPage } = require('./main-page');
const { createLanguage } = require('./language');
const { createRelay } = require('./relay');
const { createCapsule, CAPSULE, COLLAPSED, EXPANDED } = require('./capsule');
const { createTrayIcon } = require('./tray-icon');
const { createShortcuts } = require('./shortcuts');
const { createQuit } = require('./quit');
const { createMeetingPrompt, PROMPT } = require('./meeting-prompt');
const { createCaptionWindow, captionBounds, CAPTION, MAIN_LIVE_BAND } = require('./caption-window');
const { createPreferenceRequests } = require('./preference-requests');

// The host's allow-list already limits each window; this keeps a page of another window from
// impersonating the main page should that list ever be widened.
function sender(request, labels) {
  if (request && request.label && !labels.includes(request.label)) throw refused(`not available to the ${request.label} window`);
}

function register(ctx) {
  const { registry, host, store, log } = ctx;
  ctx.hostActions = ctx.hostActions || {};
  ctx.quitGuards = ctx.quitGuards || [];
  const native = (method, args) => host.native(method, args);
  const { quiet, runAction } = reporters(log);
  const { live, whenSaved } = recordingOf(ctx.services);
  // Whether the host has said "ready", and whether the service is closing: every part that speaks
  // to the host asks.
  const status = { hostReady: false, closed: false };

  const prefs = new Preferences(store.settings);
  const screen = createScreen(native);
  const main = createMainPage({ native, quiet, hidden: Boolean(ctx.args && ctx.args.background) });
  const language = createLanguage({ dataDir: ctx.dataDir, native, log, status, published: () => main.published });
  const { locale } = language;
  const { relay, failPending, complete } = createRelay({ host, log, env: ctx.env, status, main, whenSaved });
  const capsule = createCapsule({ host, native, log, quiet, settings: store.settings, prefs, screen, main, showMain, relay });
  const quit = createQuit({ app: () => ctx.services.app, native, log, prefs, main, live, relay, showMain, hideMain });
  const tray = createTrayIcon({ native, log, status, prefs, main, live, locale, showMain, relay, quit: quit.quitApplication, runAction });
  // Why a shortcut does not fire changed: the settings page reads the preferences again.
  const announce = () => { if (main.pageReady) host.emit('desktop.preferences', preferences.reply(prefs.get()), 'main'); };
  const shortcuts = createShortcuts({ native, log, quiet, status, prefs, live, relay, runAction, announce });
  const prompt = createMeetingPrompt({ native, log, quiet, env: ctx.env, status, workers: ctx.workers, prefs, screen, main, locale, live, relay });
  const caption = createCaptionWindow({ host, native, quiet, screen, main });
  const preferences = createPreferenceRequests({ native, env: ctx.env, workers: ctx.workers, prefs, main, shortcuts, tray, capsule });

  // The main window coming back or going to the tray: the capsule, the tray and the floating
  // caption follow (hidden, the main window has nothing on the screen the caption could cover).
  async function showMain() {
    await main.show();
    caption.follow().catch(quiet('placing the caption'));
    await capsule.sync();
    await tray.sync();
  }
  async function hideMain() {
    await main.hide();
    caption.follow().catch(quiet('placing the caption'));
    await capsule.sync();
    await tray.sync();
  }

  async function publish(payload) {
    const view = main.published.view;
    capsule.emit(main.publish(payload));
    if (main.published.view !== view) caption.follow().catch(quiet('placing the caption'));
    await capsule.sync();
    await tray.sync();
    await language.tellHost();
    return true;
  }

  // channel → [the windows that may ask (none: any window), the handler].
  const channels = {
    'desktop.complete': [['main'], complete],
    'desktop.state': [[CAPSULE, 'main'], capsule.state],
    'desktop.publish': [['main'], publish],
    'desktop.level': [['main'], capsule.level],
    'desktop.expand': [[CAPSULE], capsule.expand],
    'desktop.move': [[CAPSULE], capsule.move],
    'desktop.show': [[CAPSULE, 'main'], async () => { await showMain(); return true; }],
    'desktop.action': [[CAPSULE], capsule.action],
    'desktop.preferences.get': [null, preferences.read],
    'desktop.preferences.save': [['main'], preferences.save],
    'desktop.capture.remember': [['main'], preferences.rememberCapture],
    'desktop.meeting-app': [['main'], preferences.meetingApp],
    'desktop.shortcuts.edit': [['main'], shortcuts.edit],
    'desktop.meeting-prompt': [[PROMPT], prompt.request],
    'floating-caption.show': [['main'], caption.show],
    'floating-caption.update': [['main'], caption.update],
    'floating-caption.close': [['main', CAPTION], caption.close],
    'floating-caption.move': [[CAPTION], caption.move],
    'floating-caption.set-always-on-top': [[CAPTION], caption.setAlwaysOnTop],
  };
  for (const [channel, [labels, handler]] of Object.entries(channels)) {
    registry.handle(channel, async (payload, request) => {
      if (labels) sender(request, labels);
      return handler(payload, request);
    });
  }

  // What the host tells: the tray's and the shortcuts' presses, closing the main window, quitting.
  const hostAction = (name, fn) => (ctx.hostActions[name] = ctx.hostActions[name] || []).push(fn);
  hostAction('shortcut', shortcuts.pressed);
  registry.onHost('shortcut.state', shortcuts.held);
  hostAction('tray.click', tray.click);
  hostAction('window.close.main', quit.closeMain);
  ctx.quitGuards.push(quit.guard);

  const followMain = () => {
    capsule.sync().then(tray.sync).catch(quiet('the capsule'));
    caption.follow().catch(quiet('placing the caption'));
  };
  registry.onHost('ready', async (message) => {
    status.hostReady = true;
    language.hostSaid(message);
    await shortcuts.sync();
    await tray.sync();
    await language.tellHost();
    prompt.watch.start();
  });
  registry.onHost('window.loaded', (message) => {
    const label = message && message.label;
    if (label === 'main') main.loaded();
    if (label === CAPTION) caption.loaded();
    if (label === CAPSULE) capsule.emit(true);
  });
  registry.onHost('window.closed', (message) => {
    const label = message && message.label;
    if (label === 'main') { main.closed(); failPending('error.desktop.window_unavailable'); }
    if (label === CAPSULE) capsule.closed();
    if (label === PROMPT) prompt.closed();
    if (label === CAPTION) caption.closed();
  });
  registry.onHost('window.minimize', () => {
    main.hidden = true;
    capsule.sync().catch(quiet('the capsule'));
    caption.follow().catch(quiet('placing the caption'));
  });
  registry.onHost('window.restore', (message) => {
    if ((message && message.label && message.label !== 'main') || main.hiding) return;
    main.hidden = false;
    capsule.sync().catch(quiet('the capsule'));
    caption.follow().catch(quiet('placing the caption'));
  });
  registry.onHost('window.focus', (message) => {
    if (!message || message.label !== 'main' || !main.hidden || main.hiding) return;
    main.hidden = false;
    followMain();
  });
  registry.onHost('app.activate', () => { main.hidden = false; followMain(); });
  registry.onHost('screen.workArea', (message) => screen.noted(message && message.bounds));
  registry.onHost('window.bounds', (message) => {
    if (message && message.label === 'main') {
      main.moved(message.bounds);
      caption.follow().catch(quiet('placing the caption'));
    }
    if (message && message.label === CAPTION) caption.moved(message.bounds);
  });

  ctx.services.desktop = {
    preferences: () => prefs.get(), relay, watch: prompt.watch, capsule: capsule.snapshot, locale,
    // The live meeting's state changed (recording/index.js): the tray shows it at once.
    liveChanged: () => { tray.sync().catch(quiet('setting the tray')); },
  };

  return {
    async close() {
      status.closed = true;
      prompt.watch.stop();
      capsule.close();
      failPending('error.desktop.closed');
    },
  };
}

module.exports = { register, COLLAPSED, EXPANDED, MAIN_LIVE_BAND, captionBounds };
