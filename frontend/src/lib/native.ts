// Typed access to the shell's bridge (window.__TAMSEL__, injected by the shell into our own
// pages). A rejected call carries the native side's error text as it is.

export type Unlisten = () => void;

export interface NativeEvent<T = unknown> {
  event: string;
  target: string | null;
  payload: T;
}

export interface NativeChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  close(): void;
}

interface Bridge {
  invoke<T>(cmd: string, args?: unknown): Promise<T>;
  listen<T>(event: string, handler: (event: NativeEvent<T>) => void, target?: string): Promise<Unlisten>;
  emit(event: string, payload?: unknown, target?: string | null): Promise<null>;
  Channel: new <T>(onmessage?: (message: T) => void) => NativeChannel<T>;
}

export const missingBridgeText = 'The page is not running inside Orvelle Tamsel.';

function bridge(): Bridge | undefined {
  return (globalThis as { __TAMSEL__?: Bridge }).__TAMSEL__;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = bridge();
  return native ? native.invoke<T>(cmd, args) : Promise.reject(missingBridgeText);
}

export function listen<T>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
  target?: string,
): Promise<Unlisten> {
  const native = bridge();
  return native ? native.listen<T>(event, handler, target) : Promise.reject(missingBridgeText);
}

export function emit(event: string, payload: unknown = null, target: string | null = null): Promise<null> {
  const native = bridge();
  return native ? native.emit(event, payload, target) : Promise.reject(missingBridgeText);
}

export function channel<T>(onmessage: (message: T) => void): NativeChannel<T> | undefined {
  const native = bridge();
  return native ? new native.Channel<T>(onmessage) : undefined;
}

// The text of a rejected call: native errors arrive as plain strings already.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
