// Test page: obeys steps that the test writes as files into the data folder and answers
// through the same file service, so every step crosses the real page <-> host bridge.
(() => {
  const label = window.__LUMABAR__ && window.__LUMABAR__.label;
  const pushes = [];
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
  let clicks = 0;

  window.__lumabarPush = (message) => pushes.push(message);
  document.addEventListener("mousedown", () => { clicks += 1; });

  async function invoke(cmd, args) {
    const reply = await window.webkit.messageHandlers.lumabar.postMessage(
      JSON.stringify(args === undefined ? { cmd } : { cmd, args }));
    return JSON.parse(reply);
  }

  async function settle(promise) {
    try {
      return { ok: true, value: await promise };
    } catch (error) {
      return { ok: false, error: error && error.message !== undefined ? error.message : String(error) };
    }
  }

  const actions = {
    invoke: ({ cmd, args }) => settle(invoke(cmd, args)),
    raw: ({ text }) => settle(window.webkit.messageHandlers.lumabar.postMessage(text)),
    pushes: async () => ({ ok: true, value: pushes.splice(0) }),
    clicks: async () => ({ ok: true, value: clicks }),
    location: async () => ({ ok: true, value: window.location.href }),
    navigate: async ({ url }) => { window.location.href = url; return { ok: true, value: null }; },
    // A link over the whole window, for the test to click as a person would.
    showLink: async ({ url }) => {
      document.querySelectorAll("a").forEach((old) => old.remove());
      const link = document.createElement("a");
      link.href = url;
      link.target = "_blank";
      link.textContent = url;
      link.style.cssText = "position:fixed;inset:0;display:block";
      document.body.appendChild(link);
      return { ok: true, value: null };
    },
    // What the page's policy lets through: a request, and a script written into the page.
    fetchStatus: async ({ url }) => {
      try {
        const response = await fetch(url);
        return { ok: true, value: response.status };
      } catch (error) {
        return { ok: false, error: String(error) };
      }
    },
    inlineScript: async () => {
      window.__inlineRan = false;
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
      return { ok: true, value: window.__inlineRan };
    },
    violations: async () => ({ ok: true, value: violations.splice(0) }),
    // Batches, since the page's clock is too coarse to time a single request.
    roundTrips: async ({ batches, size }) => {
      const perRequest = [];
      for (let b = 0; b < batches; b++) {
        const start = performance.now();
        for (let i = 0; i < size; i++) await invoke("app.version");
        perRequest.push((performance.now() - start) / size);
      }
      return { ok: true, value: perRequest };
    },
  };

  async function run(step) {
    const result = await actions[step.action](step.args || {});
    await invoke("fs.writeTextFile", {
      path: `done-${label}.json`,
      contents: JSON.stringify({ seq: step.seq, ...result }),
    });
  }

  // Hidden pages run their timers rarely, so the always-visible bubble reads every window's
  // step file and hands the others theirs as an event, which arrives at once.
  const seen = { mini: -1, main: -1, settings: -1 };
  async function poll() {
    for (const target of Object.keys(seen)) {
      try {
        const step = JSON.parse(await invoke("fs.readTextFile", { path: `step-${target}.json` }));
        if (step.seq <= seen[target]) continue;
        seen[target] = step.seq;
        if (target === label) run(step);
        else await invoke("event.emit", { event: "test:step", payload: { target, step } });
      } catch (_) {
        // No step for that window yet.
      }
    }
    setTimeout(poll, 50);
  }

  const original = window.__lumabarPush;
  window.__lumabarPush = (message) => {
    if (message.kind === "event" && message.event === "test:step") {
      if (message.payload.target === label) run(message.payload.step);
      return;
    }
    original(message);
  };
  invoke("event.listen", { event: "test:step" }).then(() => {
    if (label === "mini") poll();
  });
})();
