// The address of the notices script that the build emits (frontend/scripts/notices.mjs).
declare module 'virtual:licenses' {
  export const licenses_url: string;
}
