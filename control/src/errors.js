'use strict';
// One error type for business failures. The pipe boundary turns it into a control error object
// ({"__murlex_error": {code, detail, ...extra}}) inside a successful reply; pages map the code.
class ControlError extends Error {
  constructor(code, detail = '', extra = {}) {
    super(detail || code);
    this.name = 'ControlError';
    this.code = code;
    this.detail = detail;
    this.extra = extra;
  }
}

const INTERNAL = 'error.internal';

// A native operation of the host failed; the host's text is the detail. The code names the kind
// of operation, so that pages can word it: "error.dialog_failed" (file and message dialogs),
// "error.window_failed" (windows), "error.update_failed" (the updater), "error.host_unavailable"
// (the host is gone), else "error.native_failed".
class NativeError extends ControlError {
  constructor(method, text) {
    const group = typeof method === 'string' ? method.split('.')[0] : '';
    const code = { dialog: 'error.dialog_failed', window: 'error.window_failed', update: 'error.update_failed' }[group] || 'error.native_failed';
    super(code, String(text || 'The operation failed'), { method: typeof method === 'string' ? method : '' });
    this.name = 'NativeError';
  }
}

function controlErrorObject(error) {
  if (error instanceof ControlError) {
    return { __murlex_error: { ...error.extra, code: error.code, detail: String(error.detail || '') } };
  }
  return { __murlex_error: { code: INTERNAL, detail: String((error && error.message) || error || 'internal error') } };
}

module.exports = { ControlError, NativeError, controlErrorObject, INTERNAL };
