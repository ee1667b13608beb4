'use strict';
// The saved agent access: whether local agents may use Murlex and with which permissions
// ("agent.settings" in the store).
const payloads = require('../util/payload');

const KEY = 'agent.settings';
const PERMISSIONS = ['read', 'infer', 'record'];

function agentSettings(store) {
  // {enabled, permissions: {read, infer, record}} as saved (off when never saved).
  function stored() {
    const value = store.settings.get(KEY, {}) || {};
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = Boolean(value.permissions && value.permissions[name] === true);
    return { enabled: value.enabled === true, permissions };
  }

  // Saves what a page sent over what is saved: fields it leaves out keep their value.
  function save(body) {
    const current = stored();
    const enabled = payloads.boolean(body, 'enabled', { optional: true, fallback: current.enabled });
    const given = body.permissions === undefined || body.permissions === null ? {} : payloads.object(body.permissions, 'permissions');
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = payloads.boolean(given, name, { optional: true, fallback: current.permissions[name] });
    for (const name of Object.keys(given)) if (!PERMISSIONS.includes(name)) payloads.fail(`permissions.${name}`, 'unknown permission');
    store.settings.set(KEY, { enabled, permissions });
  }

  return { stored, save };
}

module.exports = { agentSettings };
