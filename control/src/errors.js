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

// A write refused because the disk (or the user's quota) is full: the system's ENOSPC/EDQUOT, the
// store's SQLITE_FULL, or a worker's text that says so.
const DISK_FULL = 'error.disk_full';
const DISK_FULL_CODES = new Set(['ENOSPC', 'EDQUOT', 'SQLITE_FULL', 'SQLITE_IOERR_SHMSIZE']);
const DISK_FULL_TEXT = /no space left on device|disk quota exceeded|database or disk is full/i;

function isDiskFull(error) {
  if (!error) return false;
  if (error instanceof ControlError) return error.code === DISK_FULL;
  if (typeof error.code === 'string' && DISK_FULL_CODES.has(error.code)) return true;
  return DISK_FULL_TEXT.test(String(error.message || error));
}

// The one worded failure for a full disk; `extra` tells what was kept or where (pages map the code).
function diskFullError(error, extra = {}) {
  if (error instanceof ControlError && error.code === DISK_FULL) return error;
  const reason = String((error && error.message) || error || 'no space left on device');
  return new ControlError(DISK_FULL, `The disk is full: ${reason}`, extra);
}

function controlErrorObject(error) {
  if (!(error instanceof ControlError) && isDiskFull(error)) error = diskFullError(error);
  if (error instanceof ControlError) {
    return { __murlex_error: { ...error.extra, code: error.code, detail: String(error.detail || '') } };
  }
  return { __murlex_error: { code: INTERNAL, detail: String((error && error.message) || error || 'internal error') } };
}

module.exports = { ControlError, NativeError, controlErrorObject, INTERNAL, DISK_FULL, isDiskFull, diskFullError };
