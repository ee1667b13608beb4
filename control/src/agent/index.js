'use strict';
// Agent access: "agent.settings.get/save" (whether local agents may use Murlex and with which
// permissions, and what an agent needs to connect: skill file, command-line program, MCP client
// configuration) and the local socket that serves them while access is on.
//
//   settings.js     the saved access and its permissions
//   methods.js      what an agent may call, each with the permission it needs
//   access.js       the socket following the saved access (and the data folder's lock)
//   server.js       the socket itself: connections, tokens, permission checks
//   texts.js        what an agent reads, in the interface language
//   socket-path.js  where the socket, its token and the access marker live
const path = require('node:path');
const payloads = require('../util/payload');
const { agentSettings } = require('./settings');
const { agentMethods, interfaceLocale } = require('./methods');
const { agentAccess } = require('./access');

// The command-line program and the skill file ship with the service's own files (control/ in the
// source tree, resources/control/ once packaged), not beside the host. The MCP client runs the
// program with the node that runs this service: the program's own "#!/usr/bin/env node" needs a
// node on the client's PATH, which a packaged install does not promise.
const SERVICE_ROOT = path.resolve(__dirname, '..', '..');
const SKILL_PATH = path.join(SERVICE_ROOT, 'agent', 'SKILL.md');
const CLI_PATH = path.join(SERVICE_ROOT, 'murlex-cli');

function register(ctx) {
  const { registry, store, dataDir, services } = ctx;
  const log = ctx.log || (() => {});
  const settings = agentSettings(store);
  const locale = () => interfaceLocale(services);
  const methods = agentMethods({ registry, store, host: ctx.host, services, dataDir, permissions: settings.stored });
  const access = agentAccess({
    dataDir, env: ctx.env, log, folderLock: ctx.folderLock, methods, permissions: settings.stored, locale,
  });
  access.follow();
  ctx.onClose(() => access.stop());

  async function record() {
    await access.settled();
    const { enabled, permissions } = settings.stored();
    return {
      enabled,
      permissions,
      status: access.status(enabled),
      skill_path: SKILL_PATH,
      cli_path: CLI_PATH,
      mcp: { command: process.execPath, args: [CLI_PATH, 'mcp'], env: { MURLEX_DATA_DIR: dataDir } },
    };
  }

  const channels = {
    'agent.settings.get': async () => record(),
    'agent.settings.save': async (payload) => {
      settings.save(payloads.object(payload));
      await access.follow();
      return record();
    },
  };
  for (const [channel, handler] of Object.entries(channels)) registry.handle(channel, handler);

  services.agent = { settings: settings.stored };
  return null;
}

module.exports = { register };
