'use strict';
// System permissions on this desktop. The audio agent reads the microphone privacy switch; system
// audio is the sound server's monitor source, which needs no permission, so it is always granted.
// "Open settings" starts the desktop's own settings program on its privacy or sound page.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { ControlError } = require('../errors');

// The settings programs we know, in order of preference, with the page for each permission.
const SETTINGS_PROGRAMS = [
  { program: 'gnome-control-center', microphone: ['privacy'], screen: ['sound'] },
  { program: 'systemsettings', microphone: ['kcm_pulseaudio'], screen: ['kcm_pulseaudio'] },
];

function findProgram(name, env) {
  for (const dir of String(env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch (_) { /* not here */ }
  }
  return null;
}

// Starts the program on its own (it outlives us if the user keeps it open); resolves once it runs.
function launch(program, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { detached: true, stdio: 'ignore', env });
    child.once('error', reject);
    child.once('spawn', () => { child.unref(); resolve(); });
  });
}

function register(ctx) {
  const { registry, workers } = ctx;
  const env = ctx.env || process.env;

  async function agent(run) {
    try {
      return await run();
    } catch (error) {
      throw new ControlError('error.permissions.unavailable', `The audio agent could not check permissions: ${error.message}`);
    }
  }

  registry.handle('permissions.status', async () => {
    const report = await agent(() => workers.audio.permissions());
    const value = report && typeof report === 'object' ? report : {};
    return {
      microphone: typeof value.microphone === 'string' ? value.microphone : 'not-determined',
      screen: typeof value.screen === 'string' ? value.screen : 'granted',
      systemAudioSupported: value.systemAudioSupported !== false,
      systemAudioCapture: 'monitor-source',
    };
  });

  registry.handle('permissions.request-microphone', async () => {
    const answer = await agent(() => workers.audio.requestMicrophone());
    return answer === true;
  });

  registry.handle('permissions.request-screen', async () => {
    const answer = await agent(() => workers.audio.run(['request-screen']));
    return answer === true;
  });

  async function openSettings(kind) {
    const tried = [];
    for (const entry of SETTINGS_PROGRAMS) {
      tried.push(entry.program);
      const program = findProgram(entry.program, env);
      if (!program) continue;
      try {
        await launch(program, entry[kind], env);
        return true;
      } catch (error) {
        ctx.log(`${entry.program} did not start: ${error.message}`);
      }
    }
    throw new ControlError('error.permissions.settings_unavailable',
      `No desktop settings program could be started (looked for ${tried.join(', ')}); open your desktop's ${kind === 'microphone' ? 'privacy' : 'sound'} settings yourself.`);
  }

  registry.handle('permissions.open-microphone-settings', async () => openSettings('microphone'));
  registry.handle('permissions.open-screen-settings', async () => openSettings('screen'));
  return null;
}

module.exports = { register, SETTINGS_PROGRAMS };
