'use strict';
// An answer to a phone's request that is not a success: the HTTP status and the code the phone reads.
class PhoneError extends Error {
  constructor(status, code) { super(code); this.status = status; this.code = code; }
}

module.exports = { PhoneError };
