// The raw channel the shell puts into its page before any of the page's own
// scripts run: window.__quilldrake with invoke(command, args) -> Promise,
// listen(event, handler) -> unlisten, and the reply/emit entry points the shell
// calls. ui/src/shell/bridge.ts builds the interface's Shell on top of it.
#pragma once

namespace quill::shell {

inline constexpr const char* kPageBridgeScript = R"js(
(() => {
  if (window.__quilldrake) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const channel = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          window.webkit.messageHandlers.quilldrake.postMessage(JSON.stringify({ id, command, args: args ?? {} }));
        } catch (error) {
          pending.delete(id);
          reject(error);
        }
      });
    },
    listen(event, handler) {
      let handlers = listeners.get(event);
      if (!handlers) listeners.set(event, (handlers = new Set()));
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      return () => { handlers.delete(entry); };
    },
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(new Error(String(value)));
    },
    emit(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try { handler(payload); } catch (error) { console.error('[shell] listener for ' + event + ' failed', error); }
      }
    },
  };
  Object.defineProperty(window, '__quilldrake', { value: Object.freeze(channel), writable: false, configurable: false });
})();
)js";

}  // namespace quill::shell
