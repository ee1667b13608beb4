'use strict';
// Payload readers: every handler checks what a page sent and answers "error.invalid_payload" with
// the member's name instead of failing somewhere deeper.
const { ControlError } = require('../errors');

const INVALID = 'error.invalid_payload';

function fail(name, what) { throw new ControlError(INVALID, `${name}: ${what}`); }

function object(payload, name = 'payload') {
  if (payload === undefined || payload === null) return {};
  if (typeof payload !== 'object' || Array.isArray(payload)) fail(name, 'expected an object');
  return payload;
}

function string(payload, key, { optional = false, fallback, max = 65536, allowEmpty = true } = {}) {
  const value = payload[key];
  if (value === undefined || value === null) {
    if (optional) return fallback;
    fail(key, 'required');
  }
  if (typeof value !== 'string') fail(key, 'expected a string');
  if (value.length > max) fail(key, 'too long');
  if (!allowEmpty && !value.trim()) fail(key, 'must not be empty');
  return value;
}

function number(payload, key, { optional = false, fallback, min = -Infinity, max = Infinity, integer = false } = {}) {
  const value = payload[key];
  if (value === undefined || value === null) {
    if (optional) return fallback;
    fail(key, 'required');
  }
  if (typeof value !== 'number' || !Number.isFinite(value)) fail(key, 'expected a number');
  if (integer && !Number.isInteger(value)) fail(key, 'expected a whole number');
  if (value < min || value > max) fail(key, `out of range (${min} to ${max})`);
  return value;
}

function boolean(payload, key, { optional = false, fallback = false } = {}) {
  const value = payload[key];
  if (value === undefined || value === null) {
    if (optional) return fallback;
    fail(key, 'required');
  }
  if (typeof value !== 'boolean') fail(key, 'expected true or false');
  return value;
}

function oneOf(payload, key, choices, { optional = false, fallback } = {}) {
  const value = string(payload, key, { optional, fallback });
  if (value === undefined) return value;
  if (!choices.includes(value)) fail(key, `expected one of ${choices.join(', ')}`);
  return value;
}

function array(payload, key, { optional = false, fallback = [], max = 100000 } = {}) {
  const value = payload[key];
  if (value === undefined || value === null) {
    if (optional) return fallback;
    fail(key, 'required');
  }
  if (!Array.isArray(value)) fail(key, 'expected an array');
  if (value.length > max) fail(key, 'too many items');
  return value;
}

module.exports = { INVALID, object, string, number, boolean, oneOf, array, fail };
