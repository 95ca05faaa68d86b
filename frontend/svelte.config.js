// Svelte options of the front end: the defaults.
export default {};
