// The recording client: owns start, pause and stop of a recording and the native capture behind
// it. A failed start leaves neither a capture nor a half-started meeting; a refused pause puts the
// capture back; a failing capture cleanup never keeps the meeting running.

// Client errors are catalogue keys shown in the stored interface locale.
function translateWithStoredLocale(key) {
  const stored = storageGet(storageKeys.language, "zh") || "zh";
  if (typeof MurlexLocaleData === "undefined") return key;
  return MurlexLocaleData.translate(key, stored);
}

function recordingClientError(key) {
  return new Error(translateWithStoredLocale(key));
}

class NativeAudioCapture {
  constructor({ onLevel, onError, micDeviceId = "" } = {}) {
    this.onLevel = onLevel;
    this.onError = onError;
    this.paused = false;
    this.micDeviceId = micDeviceId || "";
    this.meetingId = null;
    this.preparing = null;
    this.stopPromise = null;
    this.unsubscribe = [];
  }

  subscribe() {
    if (this.unsubscribe.length || !window.murlex || typeof window.murlex.on !== "function") return;
    this.unsubscribe = [
      window.murlex.on("native-audio.level", (payload) => {
        if (typeof this.onLevel === "function") this.onLevel(payload && payload.track, payload && payload.level);
      }),
      window.murlex.on("native-audio.error", (payload) => {
        if (typeof this.onError !== "function") return;
        const key = payload && payload.message != null ? String(payload.message) : "error.operation_failed";
        this.onError(new Error(translateWithStoredLocale(key)));
      }),
    ];
  }

  removeSubscriptions() {
    const list = this.unsubscribe;
    this.unsubscribe = [];
    for (const off of list) {
      try { off(); } catch (_) { /* already gone */ }
    }
  }

  prepare(inputs = {}) {
    this.subscribe();
    const request = window.murlex.nativeAudio.prepare({
      mic: Boolean(inputs.mic),
      system: Boolean(inputs.system),
      deviceId: this.micDeviceId || "",
      preview: Boolean(inputs.preview),
    });
    this.preparing = request;
    return request.then((answer) => Boolean(answer && answer.micFellBack));
  }

  start(meetingId) {
    this.meetingId = meetingId;
    return window.murlex.nativeAudio.start({ meeting_id: meetingId });
  }

  async pause(paused) {
    await window.murlex.nativeAudio.pause({ paused: Boolean(paused) });
    this.paused = Boolean(paused);
  }

  // Idempotent. Waits for its own prepare first: a permission prompt may still be open, and the
  // device it grants must not be left held.
  stop() {
    if (this.stopPromise) return this.stopPromise;
    this.stopPromise = (async () => {
      try {
        if (this.preparing) {
          try { await this.preparing; } catch (_) { /* the stop still releases what was opened */ }
          await window.murlex.nativeAudio.stop({});
        }
      } finally {
        this.removeSubscriptions();
      }
    })();
    return this.stopPromise;
  }

  async previewMic() {
    if (this.preparing) return false;
    try {
      return await this.prepare({ mic: true, system: false, preview: true });
    } catch (error) {
      try { await this.stop(); } catch (_) { /* the prepare error is the one that matters */ }
      this.preparing = null;
      this.stopPromise = null;
      throw error;
    }
  }
}

class MurlexRecordingClient {
  constructor(bridge) {
    this.bridge = bridge;
    this.state = { meeting: null, selectedMeetingId: null, initialized: null, inputs: null };
    this.capture = null;
    this.preview = null;
    this.starting = false;
    this.stopping = false;
    this.onLevel = null;
    this.onCaptureError = null;
    this.micDeviceId = "";
  }

  captureHooks() {
    return {
      onLevel: (track, level) => { if (typeof this.onLevel === "function") this.onLevel(track, level); },
      onError: (error) => { if (typeof this.onCaptureError === "function") this.onCaptureError(error); },
    };
  }

  async initialize() {
    const result = await this.bridge.initialize({});
    this.state.initialized = result;
    return result;
  }

  setMicDevice(deviceId) {
    this.micDeviceId = deviceId || "";
    if (this.capture) this.capture.micDeviceId = this.micDeviceId;
    if (this.preview) this.preview.micDeviceId = this.micDeviceId;
  }

  listMicrophones() {
    return this.bridge.nativeAudio.devices({});
  }

  previewMic() {
    if (!this.preview) this.preview = new NativeAudioCapture({ ...this.captureHooks(), micDeviceId: this.micDeviceId });
    return this.preview.previewMic();
  }

  async stopPreview() {
    const preview = this.preview;
    this.preview = null;
    if (preview) await preview.stop();
  }

  liveMeetingId() {
    if (this.state.meeting && this.state.meeting.id != null) return this.state.meeting.id;
    if (this.capture && this.capture.meetingId != null) return this.capture.meetingId;
    return null;
  }

  async start(payload = {}, inputs = {}, micDeviceId) {
    if (this.starting || this.stopping || this.state.meeting) throw recordingClientError("error.recording.start_busy");
    this.starting = true;
    try {
      try {
        await this.stopPreview();
      } catch (error) {
        console.error("microphone preview did not stop", error);
      }
      const wanted = { mic: Boolean(inputs.mic), system: Boolean(inputs.system), phone: inputs.phone || "" };

      if (wanted.phone) {
        const meeting = await this.bridge.mobile.startCapture({ ...payload, device_id: wanted.phone });
        this.state.meeting = meeting;
        this.state.selectedMeetingId = meeting && meeting.id != null ? meeting.id : null;
        this.state.inputs = { ...wanted };
        return meeting;
      }

      const capture = new NativeAudioCapture({
        ...this.captureHooks(),
        micDeviceId: micDeviceId != null ? micDeviceId : this.micDeviceId,
      });
      let created = null;
      try {
        if (wanted.system) {
          const permissions = await this.bridge.permissions.status({});
          if (permissions && permissions.systemAudioSupported === false) {
            throw recordingClientError("当前系统不支持直接录制系统音频，请仅使用麦克风");
          }
        }
        await capture.prepare(wanted);
        const audioTracks = ["mic", "system"].filter((name) => wanted[name]);
        const answer = await this.bridge.meeting.start({ ...payload, audio_tracks: audioTracks });
        if (answer && answer.model_required) {
          await capture.stop();
          return answer;
        }
        created = answer;
        await capture.start(answer.id);
        this.capture = capture;
        this.state.meeting = answer;
        this.state.selectedMeetingId = answer.id;
        this.state.inputs = { ...wanted };
        return answer;
      } catch (error) {
        try {
          await capture.stop();
        } catch (cleanupError) {
          console.error("capture cleanup after a failed start failed", cleanupError);
        }
        if (created && created.id != null) {
          try {
            await this.bridge.meeting.stop({ meeting_id: created.id, duration_ms: 0 });
          } catch (stopError) {
            console.error("stopping the half-started meeting failed", stopError);
          }
        }
        throw error;
      }
    } finally {
      this.starting = false;
    }
  }

  async pause(paused) {
    const meetingId = this.liveMeetingId();
    if (meetingId == null) throw recordingClientError("当前没有正在进行的会议");
    const tags = this.state.meeting && Array.isArray(this.state.meeting.tags) ? this.state.meeting.tags : [];
    if (tags.includes("手机麦克风")) {
      return this.bridge.mobile.pauseCapture({ meeting_id: meetingId, paused });
    }
    const capture = this.capture;
    const previous = capture ? capture.paused : false;
    if (capture) await capture.pause(paused);
    try {
      return await this.bridge.meeting.pause({ meeting_id: meetingId, paused });
    } catch (error) {
      // Never let the page count time that is not being recorded.
      if (capture) {
        try {
          await capture.pause(previous);
        } catch (rollbackError) {
          console.error("capture pause rollback failed", rollbackError);
        }
      }
      throw error;
    }
  }

  async stop(durationMs) {
    const meetingId = this.liveMeetingId();
    if (meetingId == null) throw recordingClientError("当前没有正在进行的会议");
    this.stopping = true;
    const capture = this.capture;
    try {
      if (capture) {
        try {
          await capture.stop();
        } catch (error) {
          console.error("capture stop failed; stopping the meeting anyway", error);
        }
      }
      const answer = await this.bridge.meeting.stop({ meeting_id: meetingId, duration_ms: durationMs });
      this.state.meeting = null;
      this.state.inputs = null;
      return answer;
    } finally {
      if (this.capture === capture) this.capture = null;
      this.stopping = false;
    }
  }

  adoptNativeRecording(meeting, inputs) {
    if (!meeting) return;
    if (this.state.meeting && this.state.meeting.id === meeting.id) return;
    const capture = new NativeAudioCapture({ ...this.captureHooks(), micDeviceId: this.micDeviceId });
    capture.subscribe();
    capture.meetingId = meeting.id;
    // The host already holds the devices; only the stop remains to be sent.
    capture.preparing = Promise.resolve({ micFellBack: false });
    this.capture = capture;
    this.state.meeting = meeting;
    this.state.selectedMeetingId = meeting.id;
    this.state.inputs = inputs ? { ...inputs } : null;
  }
}

window.murlexClient = window.murlex ? new MurlexRecordingClient(window.murlex) : null;
