'use strict';
// End to end with the official MCP TypeScript client: it starts `tessaro mcp`
// over stdio, initializes, lists the tools and calls every one of them against
// an application socket server, validating each structured result against the
// tool's own output schema as every SDK-based AI client does.
//
// Environment:
//   TESSARO_MCP_CLIENT_DIR    where scripts/setup installed the client
//   TESSARO_BIN_DIR           the built programs (tessaro, ipc_path_probe,
//                             tessaro-fake-socket-server)
//   TESSARO_MCP_E2E_SCENARIO  the calls and their expected results; with the
//                             fake server also what the application answers
//   TESSARO_MCP_E2E_SERVER    optional: another server's command line as a JSON
//                             array; it gets TESSARO_DATA_DIR and prints "ready"
//                             once it listens. Without it the fake server runs.

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { createRequire } = require('node:module');
const test = require('node:test');

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

const clientDir = setting('TESSARO_MCP_CLIENT_DIR');
const binDir = setting('TESSARO_BIN_DIR');
const scenarioPath = setting('TESSARO_MCP_E2E_SCENARIO');
if (!fs.existsSync(path.join(clientDir, '.installed'))) {
  throw new Error(`the MCP client is not installed in ${clientDir}: run scripts/setup`);
}
const fromClient = createRequire(path.join(clientDir, 'package.json'));
const { Client } = fromClient('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = fromClient('@modelcontextprotocol/sdk/client/stdio.js');
const Ajv = fromClient('ajv').default;

const scenario = JSON.parse(fs.readFileSync(scenarioPath, 'utf8'));
const otherServer = process.env.TESSARO_MCP_E2E_SERVER ? JSON.parse(process.env.TESSARO_MCP_E2E_SERVER) : null;

// Starts a server and resolves once it printed "ready".
function startServer(argv, env) {
  const child = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      if (line.trim() === 'ready') resolve(child);
    });
    child.on('exit', (code) => reject(new Error(`${argv[0]} ended with ${code} before it was ready`)));
  });
}

// `expected` holds only the members that must match.
function assertSubset(actual, expected, where) {
  for (const [key, value] of Object.entries(expected)) {
    assert.deepEqual(actual[key], value, `${where}: member ${key}`);
  }
}

test('the MCP TypeScript client works with tessaro mcp', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaro-mcp-e2e-'));
  const dataDir = path.join(work, 'data');
  const repo = path.join(work, 'shop-repo');
  fs.mkdirSync(repo);
  fs.writeFileSync(path.join(repo, '.tessaro'), 'project = "shop"\n');
  const serverEnv = { ...process.env, TESSARO_DATA_DIR: dataDir };
  const log = path.join(work, 'requests.jsonl');

  let server;
  if (otherServer) {
    server = await startServer(otherServer, serverEnv);
  } else {
    const probe = execFileSync(path.join(binDir, 'ipc_path_probe'), { env: serverEnv, encoding: 'utf8' });
    const socket = /^socket=(.*)$/m.exec(probe)[1];
    server = await startServer(
      [path.join(binDir, 'tessaro-fake-socket-server'), '--socket', socket, '--script', scenarioPath, '--log', log],
      serverEnv);
  }
  t.after(() => {
    server.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
  });

  const transport = new StdioClientTransport({
    command: path.join(binDir, 'tessaro'),
    args: ['mcp'],
    cwd: repo,
    env: { PATH: process.env.PATH, HOME: process.env.HOME ?? '/', TESSARO_DATA_DIR: dataDir, TESSARO_MCP_NO_WAKE: '1' },
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'tessaro-e2e', version: '1.0.0' });
  await client.connect(transport);
  t.after(() => client.close());

  await t.test('initialize', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'tessaro', version: '0.2.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(Buffer.byteLength(client.getInstructions(), 'utf8'), 4668);
    assert.deepEqual(await client.ping(), {});
  });

  let tools;
  await t.test('tools/list', async () => {
    ({ tools } = await client.listTools());
    assert.equal(tools.length, 18);
    assert.equal(new Set(tools.map((tool) => tool.name)).size, 18);
    // Every schema compiles under Ajv's strict mode, and the client really
    // validates results: each tool's validator refuses an empty object.
    const strict = new Ajv({ strict: true, allErrors: true });
    for (const tool of tools) {
      assert.equal(tool.title, tool.annotations.title, tool.name);
      strict.compile(tool.inputSchema);
      strict.compile(tool.outputSchema);
      const validate = client.getToolOutputValidator(tool.name);
      assert.ok(validate, `no output validator for ${tool.name}`);
      assert.equal(validate({}).valid, false, tool.name);
    }
  });

  await t.test('tools/call of every tool', async () => {
    const called = new Set();
    for (const call of scenario.calls) {
      const where = `${call.tool} ${JSON.stringify(call.arguments)}`;
      // callTool throws when the structured content does not match the schema.
      const result = await client.callTool({ name: call.tool, arguments: call.arguments });
      const expect = call.expect ?? {};
      assert.equal(result.isError, expect.isError ?? false, `${where}: ${JSON.stringify(result)}`);
      assert.equal(result.content.length, 1, where);
      assert.equal(result.content[0].type, 'text', where);
      if (expect.text !== undefined) assert.equal(result.content[0].text, expect.text, where);
      if (result.isError) {
        assert.equal(result.structuredContent, undefined, where);
      } else {
        assert.equal(typeof result.structuredContent, 'object', where);
        called.add(call.tool);
      }
      if (expect.structured) assertSubset(result.structuredContent, expect.structured, where);
    }
    assert.deepEqual([...called].sort(), tools.map((tool) => tool.name).sort());
  });

  await t.test('what reached the application', { skip: otherServer !== null }, () => {
    const requests = fs.readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    const status = requests.find((r) => r.type === 'get_status');
    assert.equal(status.id, 'cli');
    assert.match(status.term, /^\d+:/);
    assert.equal(requests.find((r) => r.type === 'cli_generate').id, 'cli');
    for (const r of requests.filter((r) => r.id === 'mcp')) {
      assert.equal(r.client, 'tessaro-e2e', r.type);
      assert.equal(r.project, 'shop-repo', r.type);
      assert.equal(r.term, undefined, r.type);
    }
  });

  await t.test('the project marker and nothing on standard error', async () => {
    const status = await client.callTool({ name: 'vault_status', arguments: {} });
    assert.equal(status.structuredContent.current_project, 'shop');
    assert.equal(stderr, '');
  });
});
