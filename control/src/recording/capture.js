'use strict';
// One capture session of the audio agent ("capture --mic/--system [--device id] [--preview]"):
// waits for "ready", sends start/pause/resume/stop as lines and waits for each acknowledgement,
// and hands levels, audio chunks, session errors and the end of the process to its owner.
const { spawn } = require('node:child_process');
const { onJsonLines } = require('../workers/lines');
const children = require('../workers/children');

const READY_TIMEOUT_MS = 15000;
const ACK_TIMEOUT_MS = 10000;
const STOP_TIMEOUT_MS = 5000;

class CaptureSession {
  // handlers: {onLevel(track, level), onAudio({track, pcm, startMs}), onError(message), onExit(info)}
  constructor({ program, env, log = () => {}, mic = false, system = false, deviceId = '', preview = false, handlers = {} }) {
    this.program = program;
    this.env = env;
    this.log = log;
    this.mic = mic;
    this.system = system;
    this.deviceId = deviceId;
    this.preview = preview;
    this.handlers = handlers;
    this.child = null;
    this.acks = [];
    this.ended = false;
    this.stopping = false;
    this.finalError = null;
    this.tracks = [mic && 'mic', system && 'system'].filter(Boolean);
  }

  // Resolves {micFellBack} once the agent reported "ready"; rejects with its error text.
  open() {
    if (!this.program) return Promise.reject(new Error('The audio agent is not installed'));
    const args = ['capture'];
    if (this.mic) args.push('--mic');
    if (this.system) args.push('--system');
    if (this.mic && this.deviceId) args.push('--device', this.deviceId);
    if (this.preview) args.push('--preview');
    this.ready = new Promise((resolve, reject) => {
      this.resolveReady = resolve;
      this.rejectReady = reject;
    });
    const child = children.track(spawn(this.program, args, { stdio: ['pipe', 'pipe', 'pipe'], env: this.env }));
    this.child = child;
    this.exited = new Promise((resolve) => { this.resolveExited = resolve; });
    const timer = setTimeout(() => {
      this.rejectReady(new Error('The audio agent did not become ready'));
      child.kill('SIGKILL');
    }, READY_TIMEOUT_MS);
    this.ready.then(() => clearTimeout(timer), () => clearTimeout(timer));
    child.stdin.on('error', () => {});
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => this.log(`[audio] ${text.trimEnd()}`));
    onJsonLines(child.stdout, (message) => this.onMessage(message), (line) => this.log(`[audio] unreadable line: ${line.slice(0, 200)}`));
    child.on('error', (error) => this.onEnd(null, null, error));
    child.on('exit', (code, signal) => this.onEnd(code, signal));
    return this.ready;
  }

  onMessage(message) {
    if (!message || typeof message !== 'object') return;
    switch (message.type) {
      case 'ready':
        this.isReady = true;
        this.resolveReady({ micFellBack: Boolean(message.micFellBack) });
        break;
      case 'level':
        if (this.handlers.onLevel && Number.isFinite(message.level)) this.handlers.onLevel(message.track, message.level);
        break;
      case 'audio': {
        if (!this.handlers.onAudio || typeof message.pcm !== 'string' || !Number.isFinite(message.start_ms)) break;
        if (message.sample_rate !== 16000) { this.log(`[audio] chunk at ${message.sample_rate} Hz dropped`); break; }
        this.handlers.onAudio({ track: message.track, pcm: Buffer.from(message.pcm, 'base64'), startMs: message.start_ms });
        break;
      }
      case 'ack': {
        const waiter = this.acks.shift();
        if (waiter) waiter.resolve(message.command);
        break;
      }
      case 'error':
        // A session error keeps the process up (failed); the final error line is followed by the exit.
        this.finalError = String(message.message || 'audio capture error');
        if (this.handlers.onError) this.handlers.onError(this.finalError);
        break;
      default:
        break;
    }
  }

  onEnd(code, signal, error) {
    if (this.ended) return;
    this.ended = true;
    const reason = error ? `The audio agent could not start: ${error.message}`
      : this.finalError || (signal ? `The audio agent ended (signal ${signal})` : `The audio agent ended (exit code ${code})`);
    this.rejectReady(new Error(reason));
    for (const waiter of this.acks.splice(0)) waiter.reject(new Error(reason));
    this.resolveExited({ code, signal, reason, expected: this.stopping });
    if (this.handlers.onExit) this.handlers.onExit({ code, signal, reason, expected: this.stopping });
  }

  // Sends one command line and waits for its acknowledgement.
  command(line) {
    if (this.ended || !this.child) return Promise.reject(new Error(this.finalError || 'The audio capture has ended'));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`The audio agent did not acknowledge "${line}"`)), ACK_TIMEOUT_MS);
      this.acks.push({
        resolve: (value) => { clearTimeout(timer); resolve(value); },
        reject: (err) => { clearTimeout(timer); reject(err); },
      });
      this.child.stdin.write(`${line}\n`);
    });
  }

  start() { return this.command('start'); }
  pause() { return this.command('pause'); }
  resume() { return this.command('resume'); }

  // Ends the session: "stop" flushes the last chunks before its acknowledgement; the process then
  // ends. One that hangs is killed. Never throws.
  async stop() {
    if (!this.child) return;
    this.stopping = true;
    if (!this.ended) {
      try {
        this.child.stdin.write('stop\n');
        this.child.stdin.end();
      } catch (_) { /* the exit below tells */ }
    }
    const timer = setTimeout(() => { if (!this.ended) this.child.kill('SIGKILL'); }, STOP_TIMEOUT_MS);
    await this.exited;
    clearTimeout(timer);
  }

  kill() {
    this.stopping = true;
    if (this.child && !this.ended) this.child.kill('SIGKILL');
  }
}

// The catalogue key the pages translate for an agent failure, by track.
function captureErrorKey(text, { mic = false, system = false } = {}) {
  const message = String(text || '');
  if (/Microphone access denied/i.test(message)) return '麦克风访问被拒绝，请在系统设置中允许应用使用麦克风后重试';
  if (/busy|in use/i.test(message) && mic) return '麦克风被其他程序占用，请关闭占用麦克风的程序后重试';
  if (/Select an audio input/.test(message)) return '至少选择一个音频输入';
  const lost = /Audio input disconnected: (\w+)/.exec(message);
  if (lost) return lost[1] === 'system' ? '无法获取系统音频，请检查系统权限后重试' : '无法获取麦克风';
  if (mic && !system) return '无法获取麦克风';
  if (system && !mic) return '无法获取系统音频，请检查系统权限后重试';
  return '无法获取麦克风';
}

module.exports = { CaptureSession, captureErrorKey };
