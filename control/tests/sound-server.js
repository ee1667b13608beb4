'use strict';
// A private PulseAudio server per test: the null sink "speakers" is the default output (what the
// agent's system track records), and "microphone" is a real source (not a monitor) fed through
// the null sink "micfeed", so tests can speak into it and unplug it. Speech comes from espeak-ng.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { scaled } = require('./test-time');

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

async function waitUntil(predicate, timeoutMs, what) {
  const deadline = Date.now() + scaled(timeoutMs);
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function available() {
  for (const program of ['pulseaudio', 'pactl', 'parec', 'pacat', 'espeak-ng']) {
    if (spawnSync('sh', ['-c', `command -v ${program}`]).status !== 0) return `${program} is not installed`;
  }
  return null;
}

class SoundServer {
  constructor() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'murlex-pa-'));
    this.runtime = path.join(this.dir, 'run');
    this.home = path.join(this.dir, 'home');
    for (const d of [this.runtime, this.home, path.join(this.dir, 'config'), path.join(this.dir, 'nodata')]) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
    this.socket = path.join(this.runtime, 'native');
    this.children = [];
  }

  env(extra = {}) {
    const env = {};
    for (const [key, value] of Object.entries(process.env)) {
      if (/^(PULSE_|GSETTINGS_|XDG_)/.test(key) || key === 'DISPLAY' || key === 'DBUS_SESSION_BUS_ADDRESS') continue;
      env[key] = value;
    }
    return {
      ...env,
      PULSE_SERVER: `unix:${this.socket}`,
      HOME: this.home,
      XDG_RUNTIME_DIR: this.runtime,
      XDG_CONFIG_HOME: path.join(this.dir, 'config'),
      XDG_DATA_DIRS: path.join(this.dir, 'nodata'),
      GSETTINGS_BACKEND: 'keyfile',
      ...extra,
    };
  }

  // Only what the service needs to reach this server.
  clientEnv() {
    const env = this.env();
    const keep = ['PULSE_SERVER', 'HOME', 'XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME', 'XDG_DATA_DIRS', 'GSETTINGS_BACKEND'];
    return Object.fromEntries(keep.map((key) => [key, env[key]]));
  }

  pactl(...args) {
    const result = spawnSync('pactl', args, { env: this.env(), encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`pactl ${args.join(' ')} failed: ${result.stderr}`);
    return result.stdout;
  }

  // Starts the server and its monitors; nothing is left running when that fails.
  async start() {
    try {
      return await this.startAll();
    } catch (error) {
      await this.stop();
      throw error;
    }
  }

  async startAll() {
    const script = path.join(this.dir, 'server.pa');
    fs.writeFileSync(script, [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${this.socket}`,
      'load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers',
      'load-module module-null-sink sink_name=micfeed',
      'load-module module-remap-source master=micfeed.monitor source_name=microphone source_properties=device.description=Test-Microphone',
      'set-default-source microphone',
      'set-default-sink speakers',
    ].join('\n') + '\n');
    const env = this.env();
    delete env.PULSE_SERVER;
    const log = fs.openSync(path.join(this.dir, 'server.log'), 'w');
    this.server = spawn('pulseaudio', ['-n', '--daemonize=no', '--system=no', '--exit-idle-time=-1', '--disallow-exit',
      '--use-pid-file=no', '--log-target=stderr', '-F', script], { env, stdio: ['ignore', log, log], detached: true });
    fs.closeSync(log);
    const exited = new Promise((resolve) => this.server.once('exit', resolve));
    let ended = false;
    exited.then(() => { ended = true; });
    await waitUntil(() => ended || spawnSync('pactl', ['info'], { env: this.env() }).status === 0, 15000, 'the sound server');
    if (ended) throw new Error(`pulseaudio ended: ${fs.readFileSync(path.join(this.dir, 'server.log'), 'utf8')}`);
    // A null sink renders in large blocks until a client asks for less: low-latency readers on each
    // monitor make the server run like a sound card.
    for (const monitor of ['speakers.monitor', 'micfeed.monitor']) {
      const out = path.join(this.dir, `${monitor}.keep`);
      const fd = fs.openSync(out, 'w');
      this.children.push(spawn('parec', ['-d', monitor, '--latency-msec=20', '--rate=8000', '--channels=1', '--raw'],
        { env: this.env(), stdio: ['ignore', fd, 'ignore'] }));
      fs.closeSync(fd);
      await waitUntil(() => fs.statSync(out).size > 0, 10000, `${monitor} to run`);
    }
    return this;
  }

  speech(name, text) {
    const file = path.join(this.dir, name);
    const result = spawnSync('espeak-ng', ['-w', file, text]);
    if (result.status !== 0) throw new Error(`espeak-ng failed: ${result.stderr}`);
    return file;
  }

  // Plays a WAV into a sink ("micfeed" = the microphone, "speakers" = the system audio); resolves
  // when it has been played.
  play(file, sink) {
    const player = spawn('pacat', ['-p', '--file-format=wav', '-d', sink, '--latency-msec=20', file], { env: this.env(), stdio: 'ignore' });
    this.children.push(player);
    return new Promise((resolve) => player.once('exit', resolve));
  }

  unplugMicrophone() {
    for (const line of this.pactl('list', 'short', 'modules').split('\n')) {
      const fields = line.split('\t');
      if (fields[1] === 'module-remap-source' && (fields[2] || '').includes('microphone')) {
        this.pactl('unload-module', fields[0]);
        return;
      }
    }
    throw new Error('no microphone module');
  }

  async stop() {
    for (const child of this.children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    if (this.server && this.server.exitCode === null && this.server.signalCode === null) {
      const exited = new Promise((resolve) => this.server.once('exit', resolve));
      this.server.kill('SIGTERM');
      const timer = setTimeout(() => this.server.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { SoundServer, available, sleep, waitUntil };
