// Driven by the test over HTTP on 127.0.0.1: fetch the next step, run it
// against the native-messaging host, post what came back, repeat until the
// test says "done". The test fills in the port. "event" reports the next thing
// the long-lived connection brings (a push of the application) without sending.
const BASE = "http://127.0.0.1:__PORT__";
const HOST = "local.tessaro.host";

let port = null;
const portEvents = [];
let wakePortWaiter = null;
// The origin this extension reports as its active tab (the "tab" step sets it).
let activeTabOrigin = null;
// Answers to the application's tab questions not yet acknowledged (their replies are skipped).
let tabAnswersOut = 0;

function lastError() {
  return chrome.runtime.lastError ? chrome.runtime.lastError.message : "";
}

function pushPortEvent(event) {
  portEvents.push(event);
  if (wakePortWaiter) {
    const wake = wakePortWaiter;
    wakePortWaiter = null;
    wake();
  }
}

function openPort() {
  port = chrome.runtime.connectNative(HOST);
  port.onMessage.addListener((message) => {
    // The application asks for the active tab: answered at once, as a real extension does.
    if (message && message.type === "active_tab_query" && activeTabOrigin) {
      tabAnswersOut++;
      port.postMessage({type: "browser_active_tab", query_id: message.query_id,
                        origin: activeTabOrigin});
      return;
    }
    const empty = message && message.ok === true && message.data &&
                  Object.keys(message.data).length === 0;
    if (empty && tabAnswersOut > 0) {
      tabAnswersOut--;
      return;
    }
    pushPortEvent({reply: message});
  });
  port.onDisconnect.addListener(() => {
    pushPortEvent({disconnected: lastError()});
    port = null;
  });
}

async function nextPortEvent() {
  while (portEvents.length === 0) await new Promise((resolve) => (wakePortWaiter = resolve));
  return portEvents.shift();
}

// One message, one host process.
function sendOnce(message) {
  return new Promise((resolve) => {
    chrome.runtime.sendNativeMessage(HOST, message, (reply) => {
      const error = lastError();
      resolve(error ? {error} : {reply});
    });
  });
}

// Messages over one long-lived connection: one host process for all of them.
async function sendOnPort(message) {
  if (!port) openPort();
  port.postMessage(message);
  return nextPortEvent();
}

async function report(result) {
  await fetch(BASE + "/result", {method: "POST", body: JSON.stringify(result)});
}

async function run() {
  for (;;) {
    const step = await (await fetch(BASE + "/next")).json();
    if (step.action === "done") return;
    if (step.action === "send") await report(await sendOnce(step.message));
    else if (step.action === "port") await report(await sendOnPort(step.message));
    else if (step.action === "event") await report(await nextPortEvent());
    else if (step.action === "tab") {
      activeTabOrigin = step.origin;
      await report({ok: true});
    }
    else await report({error: "unknown step " + step.action});
  }
}

run().catch((e) => report({error: "extension failed: " + e}));
