'use strict';
// What a local agent may call through the socket, each with the permission it needs: the status,
// the library (read), the language model (infer), the devices and the recording (record).
// Library reads go through the service's own channels; recording goes through the main window,
// which owns the recording client and its live view.
const payloads = require('../util/payload');
const { RawJson } = require('../util/raw-json');
const { AgentError } = require('./server');
const { agentText } = require('./texts');

const RECORDING_ACTIONS = ['start', 'stop', 'pause', 'resume'];
const MAX_PROMPT = 200000;

function summaryOf(meeting) {
  return {
    meeting_id: meeting.id,
    title: meeting.title,
    status: meeting.status,
    created_at: meeting.created_at,
    duration_seconds: Number.isFinite(meeting.duration_ms) ? Math.round(meeting.duration_ms / 1000) : null,
    workspace_id: meeting.workspace_id || '',
    tags: meeting.tags || [],
    has_summary: Boolean(meeting.has_summary),
  };
}

// The language the user reads Murlex in, as the main page last published it.
function interfaceLocale(services) {
  const desktop = services.desktop;
  return desktop && typeof desktop.locale === 'function' ? desktop.locale() : 'en';
}

// `services` gives the desktop relay, the recorder and the providers at the time of a call;
// `permissions()` the saved access (settings.js).
function agentMethods({ registry, store, host, services, dataDir, permissions }) {
  const locale = () => interfaceLocale(services);

  // Library reads answer JSON text made on the store's reader thread: parsed here.
  const channel = (name) => async (payload) => {
    const result = await registry.lookup(name)(payload, { id: null, label: 'agent', channel: name });
    return result instanceof RawJson ? result.parse() : result;
  };

  // The desktop relay carries the request to the main window and brings back its answer.
  async function mainAction(action, payload) {
    const desktop = services.desktop;
    if (!desktop || typeof desktop.relay !== 'function') {
      throw new AgentError('unavailable', agentText('Murlex 主窗口不可用，请打开 Murlex 后重试。', locale()));
    }
    try {
      // Starting may wait for models to load: longer than a capsule click.
      return await desktop.relay(action, payload, { timeoutMs: 60000 });
    } catch (error) {
      if (error && error.code === 'error.desktop.window_unavailable') {
        throw new AgentError('unavailable', agentText('Murlex 主窗口不可用，请打开 Murlex 后重试。', locale()));
      }
      if (error && error.code === 'error.desktop.action_pending') {
        throw new AgentError('pending', agentText('Murlex 仍在处理，请在主窗口中查看。', locale()));
      }
      throw error;
    }
  }

  const liveMeeting = () => store.meetings.recording();

  async function recordingAction(action, params) {
    const recording = { ...params, action };
    if (recording.audio_tracks !== undefined) {
      const tracks = payloads.array(recording, 'audio_tracks', { max: 2 });
      for (const track of tracks) if (track !== 'mic' && track !== 'system') throw new AgentError('bad_request', 'audio_tracks holds "mic" and/or "system"');
    }
    if (recording.meeting_id !== undefined) payloads.string(recording, 'meeting_id', { max: 200 });
    if (recording.device_id !== undefined) payloads.string(recording, 'device_id', { max: 500 });
    const relay = () => mainAction('agent-recording', { recording });
    const recorder = services.recording;
    // The main window prepares the capture with its own microphone choice: the agent's goes with
    // the request.
    let result;
    try {
      result = action === 'start' && recording.device_id && recorder && typeof recorder.withMicrophone === 'function'
        ? await recorder.withMicrophone(recording.device_id, relay)
        : await relay();
    } catch (error) {
      // Stop, pause and resume act on the live recording: the main window refuses them when there
      // is none, and an agent, which has no window to check, is told that nothing is recording.
      if (action !== 'start' && !liveMeeting()) throw new AgentError('not_recording', agentText('error.recording.not_live', locale()));
      throw error;
    }
    if (result && result.confirmed && result.meeting_id) {
      let meeting = null;
      try { meeting = await channel('meeting.get')({ meeting_id: result.meeting_id }); } catch (_) { /* reported without it */ }
      host.emit('agent.recording', {
        meeting, target: 'computer', state: result.state, inputs: recording.audio_tracks || ['mic'],
      }, 'main');
    }
    return result;
  }

  const methods = {
    status: {
      permission: null,
      params: [],
      run: async () => {
        const live = liveMeeting();
        const where = locale();
        const message = !live ? agentText('Murlex 正在运行，当前没有录音。', where)
          : agentText(live.paused ? 'Murlex 正在运行，“{title}”的录音已暂停。' : 'Murlex 正在运行，正在录制“{title}”。', where, { title: live.title || '' });
        return {
          running: true,
          message,
          data_dir: dataDir,
          permissions: permissions().permissions,
          recording: live ? { meeting_id: live.id, title: live.title, paused: Boolean(live.paused) } : null,
        };
      },
    },
    'meetings.list': {
      permission: 'read',
      params: ['query', 'limit'],
      run: async (params) => {
        const limit = payloads.number(params, 'limit', { optional: true, fallback: 50, min: 1, max: 500, integer: true });
        const query = payloads.string(params, 'query', { optional: true, fallback: '', max: 500 });
        if (query.trim()) {
          const found = await channel('meeting.search')({ query, limit });
          return found;
        }
        return (await channel('meeting.list')({ limit })).map(summaryOf);
      },
    },
    'meetings.get': {
      permission: 'read',
      params: ['meeting_id'],
      run: async (params) => {
        const meeting = await channel('meeting.get')({ meeting_id: payloads.string(params, 'meeting_id', { max: 200, allowEmpty: false }) });
        // Why a recording ended by itself is kept as a key: the agent reads it in words.
        if (meeting && typeof meeting.interruption === 'string' && meeting.interruption) {
          return { ...meeting, interruption: agentText(meeting.interruption, locale()) };
        }
        return meeting;
      },
    },
    infer: {
      permission: 'infer',
      params: ['prompt', 'system'],
      run: async (params) => {
        const prompt = payloads.string(params, 'prompt', { max: MAX_PROMPT, allowEmpty: false });
        const system = payloads.string(params, 'system', { optional: true, fallback: '', max: 20000 });
        const providers = services.providers;
        if (!providers || typeof providers.chat !== 'function' || !(await providers.configured('summary'))) {
          throw new AgentError('not_configured', agentText('Murlex 中尚未设置语言模型（设置 › AI 功能）。', locale()));
        }
        const messages = [...(system ? [{ role: 'system', content: system }] : []), { role: 'user', content: prompt }];
        const reply = await providers.chat({ purpose: 'summary', messages });
        return { text: reply.text, provider: reply.provider, model: reply.model };
      },
    },
    devices: {
      permission: 'record',
      params: [],
      run: async () => {
        try {
          return await mainAction('agent-devices', {});
        } catch (error) {
          if (!(error instanceof AgentError)) throw error;
          return channel('native-audio.devices')({});
        }
      },
    },
  };
  for (const action of RECORDING_ACTIONS) {
    methods[`recording.${action}`] = {
      permission: 'record',
      params: action === 'start' ? ['audio_tracks', 'device_id', 'title'] : ['meeting_id'],
      run: (params) => recordingAction(action, params),
    };
  }
  return methods;
}

module.exports = { agentMethods, interfaceLocale };
