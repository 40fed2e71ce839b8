// Stands in for Lumabar's host in a plain browser: the page's requests go to the bench's shim
// server over HTTP, and what the host would push comes back with each answer or, for the
// player's record, over the page's event stream.
(() => {
  const query = new URLSearchParams(location.search);
  const label = query.get("label") || "mini";
  window.__LUMABAR__ = Object.freeze({ label, settings: __SETTINGS__ });
  const lumabar = {
    async postMessage(message) {
      const response = await fetch(`/invoke?label=${label}`, { method: "POST", body: message });
      const answer = await response.json();
      if (answer.pushes.length) {
        setTimeout(() => answer.pushes.forEach((push) => window.__lumabarPush && window.__lumabarPush(push)));
      }
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
  };
  window.webkit = { messageHandlers: { lumabar } };
  const pushes = new EventSource(`/pushes?label=${label}`);
  pushes.onmessage = (event) => window.__lumabarPush && window.__lumabarPush(JSON.parse(event.data));
})();
