'use strict';
// "agent.settings.get/save": whether local agents may use Murlex and with which permissions, and
// what an agent needs to connect (skill file, command-line program, MCP client configuration).
// Only the choice is kept here; serving agents belongs to the agent access itself.
const path = require('node:path');
const payloads = require('../util/payload');

const KEY = 'agent.settings';
const PERMISSIONS = ['read', 'infer', 'record'];

function register(ctx) {
  const { registry, store } = ctx;
  const resources = ctx.env.MURLEX_RESOURCES || path.resolve(__dirname, '..', '..');
  const skillPath = path.join(resources, 'agent', 'SKILL.md');
  const cliPath = path.join(resources, 'murlex-cli');

  function stored() {
    const value = store.settings.get(KEY, {}) || {};
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = Boolean(value.permissions && value.permissions[name] === true);
    return { enabled: value.enabled === true, permissions };
  }

  function record() {
    const { enabled, permissions } = stored();
    return {
      enabled,
      permissions,
      // Nothing serves agents in this build yet, so an enabled access stays "preparing".
      status: { ready: false, error: null },
      skill_path: skillPath,
      cli_path: cliPath,
      mcp: { command: cliPath, args: ['mcp'], env: { MURLEX_DATA_DIR: ctx.dataDir } },
    };
  }

  registry.handle('agent.settings.get', async () => record());

  registry.handle('agent.settings.save', async (payload) => {
    const body = payloads.object(payload);
    const current = stored();
    const enabled = payloads.boolean(body, 'enabled', { optional: true, fallback: current.enabled });
    const given = body.permissions === undefined || body.permissions === null ? {} : payloads.object(body.permissions, 'permissions');
    const permissions = {};
    for (const name of PERMISSIONS) permissions[name] = payloads.boolean(given, name, { optional: true, fallback: current.permissions[name] });
    for (const name of Object.keys(given)) if (!PERMISSIONS.includes(name)) payloads.fail(`permissions.${name}`, 'unknown permission');
    store.settings.set(KEY, { enabled, permissions });
    return record();
  });

  ctx.services.agent = { settings: stored };
  return null;
}

module.exports = { register };
