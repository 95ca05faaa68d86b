// The page's end of the invoke bridge, injected by the shell at document start into the top
// frame of our own pages. It defines window.__TAMSEL__ = { invoke, listen, emit, Channel };
// the native side answers through window.__TAMSEL_NATIVE__. The per-run key and our origin
// are filled in by the shell when it injects the script.
(() => {
  'use strict';
  const origin = '__TAMSEL_ORIGIN__';
  const key = '__TAMSEL_INVOKE_KEY__';
  if (`${location.protocol}//${location.host}` !== origin) return;
  const handler = window.webkit?.messageHandlers?.tamsel;
  if (!handler || window.__TAMSEL__) return;
  // Taken now, before any page script runs, so that no later change to them sees the key.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const postMessage = handler.postMessage.bind(handler);

  // Every failure reaches the page as the plain text of the error.
  const asText = (error) =>
    typeof error === 'string' ? error : String(error?.message ?? error);

  // A value whose longer strings follow its JSON text: "p", the JSON text of [list, fields,
  // value] on one line, then the strings' ASCII one after another. Each member named in
  // `fields` of the objects in value[list] that holds a number is the count of characters of
  // the next one; one that holds [count, other, count, ...] is those counts' characters with
  // each `other` text between them (a member that holds a string came in its place). The
  // pieces are taken from the reply without copying.
  const unpool = (reply) => {
    const end = reply.indexOf('\n');
    if (end < 0) throw 'Malformed reply.';
    const frame = parse(reply.slice(1, end));
    const fields = frame[1];
    const items = frame[2][frame[0]];
    let at = end + 1;
    const take = (size) => {
      const piece = reply.slice(at, at + size);
      at += size;
      return piece;
    };
    for (let item = 0; item < items.length; item += 1)
      for (let field = 0; field < fields.length; field += 1) {
        const slot = items[item][fields[field]];
        if (typeof slot === 'number') {
          items[item][fields[field]] = take(slot);
        } else if (Array.isArray(slot)) {
          let text = take(slot[0]);
          for (let part = 1; part < slot.length; part += 2) text += slot[part] + take(slot[part + 1]);
          items[item][fields[field]] = text;
        }
      }
    if (at !== reply.length) throw 'Malformed reply.';
    return frame[2];
  };

  // Replies are "v" and the JSON text of the value, "p" and a value with its longer strings
  // beside it, or "e" and the error text; any of them may follow "c", the JSON text of the
  // channel messages that waited for this page ([[id, index, message], ...]) and a line
  // break, which are delivered first.
  const unwrap = (reply) => {
    if (typeof reply !== 'string' || reply.length === 0) throw 'Malformed reply.';
    if (reply[0] === 'c') {
      const end = reply.indexOf('\n');
      if (end < 0) throw 'Malformed reply.';
      onChannels(parse(reply.slice(1, end)));
      return unwrap(reply.slice(end + 1));
    }
    if (reply[0] === 'v') return parse(reply.slice(1));
    if (reply[0] === 'p') return unpool(reply);
    throw reply.slice(1);
  };

  // A call goes out as text put together here from the bridge's own pieces, and only the
  // page's values pass through stringify, each alone: an object that holds the key never
  // meets a toJSON, getter or prototype the page could have changed. A string's text is made
  // without looking anything up, so the key's member is fixed now.
  const keyMember = `,"key":${stringify(key)}`;
  const member = (name, value) => {
    const text = stringify(value);
    return text === undefined ? '' : `,"${name}":${text}`;
  };
  const post = (kind, members) =>
    Promise.resolve()
      .then(() => postMessage(`{"kind":"${kind}"${members()}${keyMember}}`))
      .then(unwrap)
      .catch((error) => {
        throw asText(error);
      });

  const toBase64 = (bytes) => {
    let text = '';
    for (let start = 0; start < bytes.length; start += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
    return btoa(text);
  };

  // Calls a command: resolves with its JSON answer, rejects with its error text.
  const invoke = (cmd, args = {}) => {
    if (args instanceof ArrayBuffer) args = new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      const bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return post('invoke', () => member('cmd', cmd) + member('bytes', toBase64(bytes)));
    }
    return post('invoke', () => member('cmd', cmd) + member('args', args));
  };

  // Channels: pass one as a command argument; the native side sends messages on it, which
  // reach onmessage in sending order even when they arrive out of order.
  const channels = new Map();
  let nextChannel = 1;
  let deliver;
  class Channel {
    #id = nextChannel++;
    #next = 0;
    #waiting = new Map();
    onmessage = () => {};
    constructor(onmessage) {
      if (onmessage) this.onmessage = onmessage;
      channels.set(this.#id, this);
    }
    get id() {
      return this.#id;
    }
    // Stops delivery; messages sent later are dropped.
    close() {
      channels.delete(this.#id);
    }
    toJSON() {
      return { __tamsel_channel__: this.#id };
    }
    #receive(index, message) {
      this.#waiting.set(index, message);
      while (this.#waiting.has(this.#next)) {
        const next = this.#waiting.get(this.#next);
        this.#waiting.delete(this.#next);
        this.#next += 1;
        try {
          this.onmessage(next);
        } catch (error) {
          console.error(error);
        }
      }
    }
    static {
      deliver = (channel, index, message) => channel.#receive(index, message);
    }
  }

  // Events: listen resolves with an unlisten function once the shell has allowed it. With a
  // target, the handler sees only events addressed to that window label.
  const listeners = new Map();
  const listen = async (event, handler, target) => {
    await post('listen', () => member('event', event));
    const entry = { handler, target: target ?? null };
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(entry);
    return () => {
      listeners.get(event)?.delete(entry);
    };
  };
  const emit = (event, payload = null, target = null) =>
    post('emit', () => member('event', event) + member('payload', payload) + member('target', target));

  const onEvent = ({ event, target, payload }) => {
    for (const entry of [...(listeners.get(event) ?? [])]) {
      if (entry.target !== null && entry.target !== target) continue;
      try {
        entry.handler({ event, target, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const onChannels = (messages) => {
    for (const [id, index, message] of messages) {
      const channel = channels.get(id);
      if (channel) deliver(channel, index, message);
    }
  };

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__TAMSEL__', fixed(Object.freeze({ invoke, listen, emit, Channel })));
  Object.defineProperty(
    window,
    '__TAMSEL_NATIVE__',
    fixed(Object.freeze({ event: onEvent, channels: onChannels })),
  );
})();
