'use strict';
// `murlex-cli mcp`: the agent socket's methods as MCP tools over standard input and output. Each
// call opens its own connection, so the server outlives a restart of Murlex.
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');
const { AgentClient } = require('./client');

function tools(z_) {
  return [
    ['status', 'Whether Murlex is running, what agents may do and whether a recording is live.', {}, () => ['status', {}]],
    ['list_meetings', 'List recorded meetings, newest first, or search them by words in titles, transcripts, notes and summaries.',
      { query: z_.string().max(500).optional(), limit: z_.number().int().min(1).max(500).optional() },
      (args) => ['meetings.list', args]],
    ['get_meeting', 'One meeting with its transcript segments, notes and summary.',
      { meeting_id: z_.string().min(1).max(200) }, (args) => ['meetings.get', args]],
    ['infer', 'Run the language model set up in Murlex on a prompt.',
      { prompt: z_.string().min(1).max(200000), system: z_.string().max(20000).optional() }, (args) => ['infer', args]],
    ['list_devices', 'List the microphones Murlex can record from.', {}, () => ['devices', {}]],
    ['start_recording', 'Start recording a meeting. Only when the user explicitly asks for it.',
      { audio_tracks: z_.array(z_.enum(['mic', 'system'])).min(1).max(2).optional(), device_id: z_.string().max(500).optional(), title: z_.string().max(500).optional() },
      (args) => ['recording.start', args]],
    ['pause_recording', 'Pause the live recording.', { meeting_id: z_.string().max(200).optional() }, (args) => ['recording.pause', args]],
    ['resume_recording', 'Resume the paused recording.', { meeting_id: z_.string().max(200).optional() }, (args) => ['recording.resume', args]],
    ['stop_recording', 'Stop the live recording and save it.', { meeting_id: z_.string().max(200).optional() }, (args) => ['recording.stop', args]],
  ];
}

async function callTool(dataDir, method, params) {
  let client;
  try {
    client = await new AgentClient(dataDir).connect();
    const result = await client.call(method, params);
    return { content: [{ type: 'text', text: JSON.stringify(result, null, 2) }] };
  } catch (error) {
    return { isError: true, content: [{ type: 'text', text: error.message }] };
  } finally {
    if (client) client.close();
  }
}

async function serve(dataDir) {
  const { version } = require('../../package.json');
  const server = new McpServer({ name: 'murlex', version });
  for (const [name, description, shape, request] of tools(z)) {
    // Strict: an argument the tool does not have is refused, not silently dropped.
    server.registerTool(name, { description, inputSchema: z.object(shape).strict() }, async (args) => {
      const [method, params] = request(args || {});
      return callTool(dataDir, method, params);
    });
  }
  await server.connect(new StdioServerTransport());
  // Served until the client closes standard input.
  await new Promise((resolve) => process.stdin.on('close', resolve));
  await server.close();
  return 0;
}

module.exports = { serve, tools };
