'use strict';
// The failures an agent reads: each has a code an agent can act on (`bad_request`: fix the call;
// `not_found`: nothing has that id; `not_recording`, `busy`: the recording is not in the state the
// call needs; `unavailable`, `pending`: the main window cannot answer now; `failed`: anything else)
// and a message worded in the interface language.
const { agentMessage, agentText } = require('./texts');

class AgentError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// The service's codes that tell the caller more than "failed". A code named here whose detail
// is the service's own note (an id, an English reason) is worded from the catalogue instead.
const CODES = {
  'error.invalid_payload': { code: 'bad_request', worded: false },
  'error.meeting_not_found': { code: 'not_found', worded: true },
  'error.meeting_deleted': { code: 'not_found', worded: true },
  'error.not_found': { code: 'not_found', worded: true },
  'error.recording.not_live': { code: 'not_recording', worded: true },
  'error.recording.start_busy': { code: 'busy', worded: true },
  'error.desktop.window_unavailable': { code: 'unavailable', worded: true },
  'error.desktop.closed': { code: 'unavailable', worded: true },
  'error.desktop.action_pending': { code: 'pending', worded: true },
};
// Every other "...not_found" code of the service (a workspace, a segment, a model, a file).
const NOT_FOUND = /^error\.[a-z_.]*not_found$/;

// {code, message} of any failure, for the agent reading it in `locale`.
function agentFailure(error, locale) {
  if (error instanceof AgentError) return { code: error.code, message: error.message };
  const serviceCode = error && typeof error.code === 'string' ? error.code : '';
  const known = Object.hasOwn(CODES, serviceCode) ? CODES[serviceCode] : null;
  if (known) {
    // A refused argument keeps the reader's own words: they name the argument.
    return { code: known.code, message: known.worded ? agentText(serviceCode, locale) : String(error.detail || error.message || serviceCode) };
  }
  if (NOT_FOUND.test(serviceCode)) return { code: 'not_found', message: agentMessage(error, locale) };
  return { code: 'failed', message: agentMessage(error, locale) };
}

module.exports = { AgentError, agentFailure };
