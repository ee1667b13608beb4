'use strict';
// What a local agent may call through the socket, each with the permission it needs: the status,
// the library (read), the language model (infer), the devices and the recording (record).
// Library reads go through the service's own channels; recording goes through the main window,
// which owns the recording client and its live view. Every argument is checked by the server
// against `params` (arguments.js) before `run` is called, and what the main window would refuse
// for the state of the recording is refused here: a wrong call never waits on the window.
const { RawJson } = require('../util/raw-json');
const { AgentError } = require('./errors');
const { agentText } = require('./texts');

const RECORDING_ACTIONS = ['start', 'stop', 'pause', 'resume'];
const MAX_PROMPT = 200000;
// As "meeting.start" takes them.
const MAX_TITLE = 500;
const MEETING_ID = { kind: 'text', max: 200, allowEmpty: false };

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
  // The id of the meeting the recording holds (a phone's included; one whose end failed too),
  // else of the one the store has as recording.
  function heldMeetingId() {
    const recorder = services.recording;
    if (recorder && typeof recorder.live === 'function') {
      const held = recorder.live();
      return held ? held.meetingId : null;
    }
    const row = liveMeeting();
    return row ? row.id : null;
  }

  // What the main window would refuse for the recording's state, refused before asking it.
  function checkRecordingState(action, meetingId) {
    const held = heldMeetingId();
    if (action === 'start') {
      if (held) throw new AgentError('busy', agentText('error.recording.start_busy', locale()));
      return;
    }
    if (!held) throw new AgentError('not_recording', agentText('error.recording.not_live', locale()));
    if (meetingId && meetingId !== held) {
      throw new AgentError('not_recording', agentText('会议 {meeting_id} 不是正在录制的会议（正在录制：{live_id}）。', locale(), { meeting_id: meetingId, live_id: held }));
    }
  }

  async function recordingAction(action, params) {
    const recording = Object.fromEntries(Object.entries({ ...params, action }).filter(([, value]) => value !== null));
    checkRecordingState(action, recording.meeting_id);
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
      if (action !== 'start' && !heldMeetingId()) throw new AgentError('not_recording', agentText('error.recording.not_live', locale()));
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
      params: {},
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
      params: { query: { kind: 'text', max: 500 }, limit: { kind: 'whole', min: 1, max: 500 } },
      run: async (params) => {
        const limit = params.limit ?? 50;
        const query = params.query ?? '';
        if (query.trim()) {
          const found = await channel('meeting.search')({ query, limit });
          return found;
        }
        return (await channel('meeting.list')({ limit })).map(summaryOf);
      },
    },
    'meetings.get': {
      permission: 'read',
      params: { meeting_id: { ...MEETING_ID, required: true } },
      run: async (params) => {
        const meeting = await channel('meeting.get')({ meeting_id: params.meeting_id });
        // Why a recording ended by itself is kept as a key: the agent reads it in words.
        if (meeting && typeof meeting.interruption === 'string' && meeting.interruption) {
          return { ...meeting, interruption: agentText(meeting.interruption, locale()) };
        }
        return meeting;
      },
    },
    infer: {
      permission: 'infer',
      params: { prompt: { kind: 'text', max: MAX_PROMPT, allowEmpty: false, required: true }, system: { kind: 'text', max: 20000 } },
      run: async (params) => {
        const { prompt } = params;
        const system = params.system ?? '';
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
      params: {},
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
      params: action === 'start'
        ? { audio_tracks: { kind: 'choices', of: ['mic', 'system'] }, device_id: { kind: 'text', max: 500 }, title: { kind: 'text', max: MAX_TITLE } }
        : { meeting_id: MEETING_ID },
      run: (params) => recordingAction(action, params),
    };
  }
  return methods;
}

module.exports = { agentMethods, interfaceLocale };
