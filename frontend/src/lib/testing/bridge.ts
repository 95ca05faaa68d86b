// A stand-in for the shell's bridge in unit tests: records every call and answers from a
// table of handlers by command name (a missing one rejects like the native side).
export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  count(cmd: string): number;
}

// A channel reaches the handler among the arguments; the handler posts to it by calling its
// `onmessage`.
export class FakeChannel<T = unknown> {
  private static next_id = 1;
  readonly id = FakeChannel.next_id++;
  closed = false;
  constructor(public onmessage: (message: T) => void = () => {}) {}
  close(): void {
    this.closed = true;
  }
}

export function install_bridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const fake: FakeBridge = {
    calls: [],
    handlers,
    count: (cmd) => fake.calls.filter((call) => call.cmd === cmd).length,
  };
  (globalThis as Record<string, unknown>).__TAMSEL__ = {
    invoke(cmd: string, args: Record<string, unknown> = {}) {
      fake.calls.push({ cmd, args });
      const handler = fake.handlers[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => Promise.resolve(() => {}),
    emit: () => Promise.resolve(null),
    Channel: FakeChannel,
  };
  return fake;
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
