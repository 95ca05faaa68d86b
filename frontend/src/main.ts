import { mount } from 'svelte';
// The docking component's own sheet comes first, so that ours can restyle it.
import 'dockview-core/dist/styles/dockview.css';
import './styles/fonts.css';
import './styles/app.css';
import './styles/workspace.css';
import App from './App.svelte';
import { begin_start } from './lib/root.svelte';
import { load_text_faces } from './lib/display';
import { load_panes } from './workspace/pane_chunks';

// The text faces are asked for first and the settings, the first chapter and the saved
// workspace's panes next, and the frame is mounted once all of those are in, so that it is
// laid out and drawn once, with the workspace and the chapter in it and in its own faces.
// From the program's own origin the faces are in before the chapter as a rule, but not
// always while the machine is busy.
const faces = load_text_faces();
const target = document.getElementById('app');
if (target) void Promise.all([begin_start(load_panes), faces]).then(() => mount(App, { target }));
