'use strict';
// A trusted phone's requests about recordings: the device checked (and heard from), its body
// read, and the work handed to the phone captures (capture.js, made on first use).
const { readRaw, readBody, receiveFile, uploadDeadlineMs, SMALL_BODY } = require('./bodies');

// {store, env, computerName, devices, captures(): the phone captures, made on first call}
function createCaptureRequests({ store, env, computerName, devices, captures }) {
  return {
    // POST /v1/heartbeat
    async heartbeat(req) {
      const device = devices.authenticate(req);
      const body = await readBody(req, SMALL_BODY);
      devices.heard(device.id, body.captureReady === true);
      return { name: computerName, device_id: device.id, ...captures().heartbeat(device.id, body) };
    },
    // POST /v1/capture/begin
    async begin(req) {
      const device = devices.trusted(req);
      return captures().begin(device, await readBody(req, SMALL_BODY));
    },
    // POST /v1/capture/audio
    async audio(req, url) { return captures().audio(devices.trusted(req), req, url, readRaw); },
    // POST /v1/capture/pause
    async pause(req) {
      const device = devices.trusted(req);
      return captures().pause(device, await readBody(req, SMALL_BODY));
    },
    // POST /v1/capture/end
    async end(req) {
      const device = devices.trusted(req);
      return captures().finishFromPhone(device, await readBody(req, SMALL_BODY));
    },
    // POST /v1/recordings
    async upload(req, url) {
      const device = devices.trusted(req);
      const deadlineMs = uploadDeadlineMs(req, env);
      return captures().upload(device, req, url, (request, file, limit) => receiveFile(request, file, limit, deadlineMs), {
        stillTrusted: () => Boolean(store.mobile.device(device.id)),
      });
    },
  };
}

module.exports = { createCaptureRequests };
