import { mount } from 'svelte';
// The docking component's own sheet comes first, so that ours can restyle it.
import 'dockview-core/dist/styles/dockview.css';
import './styles/fonts.css';
import './styles/app.css';
import './styles/workspace.css';
import App from './App.svelte';
import { begin_start } from './lib/root.svelte';
import { load_text_faces } from './lib/display';

// The settings, the first chapter and the text faces are asked for before the frame is
// mounted, so that the frame is laid out and drawn once, with the workspace, the chapter and
// its own faces in it.
const target = document.getElementById('app');
if (target) void Promise.all([begin_start(), load_text_faces()]).then(() => mount(App, { target }));
