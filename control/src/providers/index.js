'use strict';
// Language-model providers for the features that need one (meeting summaries, the AI note
// assistant): their stored configurations ("summary.config.*", "ai-assist.config.*"), the
// connection test ("summary.test") and `ctx.services.providers`, through which every feature
// talks to the local chat model or an online service.
//
// API keys: a page sends a typed key once (`apiKey`) with a save; it is kept in the secret store
// under the entry's key reference and bound to the address it was given for. Configurations in the
// database hold references and lengths only; no reply, event or log line carries a key.
//
//   configs.js      each feature's stored configuration and the connection it resolves to
//   config-save.js  checking and saving a configuration with its typed key
//   keys.js         API keys: the secret store, the addresses they are bound to, removing unused ones
//   chat.js         one chat with a local or online model; the connection test
//   local.js        the local chat model on the engine's llm worker
//   online.js       the online services' clients (loaded with their first use)
//   secrets.js      the secret store (the desktop's Secret Service, else a private file)
//   presets.js      the known providers and their rules
const presets = require('./presets');
const { SecretStore } = require('./secrets');
const { LocalModel } = require('./local');
const { configurations } = require('./configs');
const { configSaver } = require('./config-save');
const { apiKeys, boundAddress } = require('./keys');
const { providerChat } = require('./chat');

function register(ctx) {
  const { store, services, log } = ctx;
  const secrets = new SecretStore({ dataDir: ctx.dataDir, env: ctx.env, log });
  const local = new LocalModel({ worker: ctx.workers && ctx.workers.llm, models: null, log });
  const models = () => services.models || null;

  const configs = configurations({ store, models });
  const keys = apiKeys({ store, secrets, log });
  const { chat, testConnection } = providerChat({ local, configs, keys, models, services, log });
  const saveConfig = configSaver({ configs, keys });

  const channels = {
    'summary.config.get': async () => configs.stored('summary'),
    'summary.config.save': async (payload) => saveConfig('summary', payload),
    'ai-assist.config.get': async () => configs.stored('ai-assist'),
    'ai-assist.config.save': async (payload) => saveConfig('ai-assist', payload),
    'summary.test': async (payload) => testConnection(payload),
  };
  for (const [channel, handler] of Object.entries(channels)) ctx.registry.handle(channel, handler);

  services.providers = {
    presets: presets.summaryProviderPresets,
    chat,
    // Whether the feature's stored configuration resolves to a usable connection (a local model
    // that is installed, or an online service with its model, address and key reference).
    configured(purpose) {
      const conn = configs.connection(purpose);
      if (!conn) return false;
      if (conn.provider === 'built-in') {
        const service = models();
        return Boolean(service && service.isInstalled(conn.model));
      }
      return true;
    },
    enabled: (purpose) => configs.current(purpose).enabled,
    config: (purpose) => configs.current(purpose),
    connection: configs.connection,
    secrets,
  };
}

module.exports = { register, boundAddress };
