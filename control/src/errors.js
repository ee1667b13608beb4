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

function controlErrorObject(error) {
  if (error instanceof ControlError) {
    return { __murlex_error: { ...error.extra, code: error.code, detail: String(error.detail || '') } };
  }
  return { __murlex_error: { code: INTERNAL, detail: String((error && error.message) || error || 'internal error') } };
}

module.exports = { ControlError, controlErrorObject, INTERNAL };
